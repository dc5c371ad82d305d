// What the tool needs of the system beside src/platform/: standard input as
// bytes, and whether a secret's file is open to others. One implementation
// per platform, picked by the build.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quarnmark {

// Makes standard input deliver bytes as they are (no line-end translation).
void PlatformBinaryStandardInput();

// Where standard input is a pipe, asks for a buffer of about bytes, so
// that a stream of large frames moves in fewer, larger pieces. Does nothing
// where the system keeps pipes at one size or refuses.
void PlatformWidenInputPipe(std::FILE *input, size_t bytes);

// Whether the file at path may be read or written by anyone but its owner,
// with its permission bits in mode (for the message). False where files
// carry no such modes, or when the file cannot be looked at (the read that
// follows says why).
bool PlatformOpenToOthers(const std::string &path, unsigned &mode);

}  // namespace quarnmark
