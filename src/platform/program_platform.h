// What a command-line program built on the engine needs of the system
// beyond the library's own needs: its own file, whether a stream is a
// terminal, and small files of its own (key files). One implementation per
// platform.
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

// Reads the first bytes of path, up to capacity, into buffer; length gets
// how many. On a failure error gets the system's reason.
bool PlatformReadFileStart(const std::string &path, void *buffer, size_t capacity,
                           size_t &length, std::string &error);

}  // namespace quarn
