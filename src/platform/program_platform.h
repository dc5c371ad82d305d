// What a command-line program built on the engine needs of the system
// beyond the library's own needs: its own file, whether a stream is a
// terminal, small files of its own (key files) and whether a secret's file
// is open to others, and standard input as a stream of frames. One
// implementation per platform.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quarn {

// The running program's own file, as found from invokedAs (its argv[0]) the
// way the system started it; empty when it cannot be found.
std::string PlatformProgramFile(const std::string &invokedAs);

// Whether stream is an interactive terminal (for progress lines).
bool PlatformIsTerminal(std::FILE *stream);

// Creates path as a new file holding the size bytes, never replacing an
// existing one, and flushes it to disk. ownerOnly makes it readable and
// writable by its owner alone where files carry such modes (0600, else
// 0644, whatever the umask). On a failure no file is left, and error gets
// the system's reason.
bool PlatformWriteNewFile(const std::string &path, const void *bytes, size_t size,
                          bool ownerOnly, std::string &error);

// Makes standard input deliver bytes as they are (no line-end translation).
void PlatformBinaryStandardInput();

// Where input is a pipe, asks for a buffer of about bytes, so that a stream
// of large frames moves in fewer, larger pieces. Does nothing where the
// system keeps pipes at one size or refuses.
void PlatformWidenInputPipe(std::FILE *input, size_t bytes);

// Whether the file at path may be read or written by anyone but its owner,
// with its permission bits in mode (for the message). False where files
// carry no such modes, or when the file cannot be looked at (the read that
// follows says why).
bool PlatformOpenToOthers(const std::string &path, unsigned &mode);

}  // namespace quarn
