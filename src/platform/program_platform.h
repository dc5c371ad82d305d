// What a command-line program built on the engine needs of the system
// beyond the library's own needs: its own file, and whether a stream is a
// terminal. One implementation per platform.
#pragma once

#include <cstdio>
#include <string>

namespace quarn {

// The running program's own file, as found from invokedAs (its argv[0]) the
// way the system started it; empty when it cannot be found.
std::string PlatformProgramFile(const std::string &invokedAs);

// Whether stream is an interactive terminal (for progress lines).
bool PlatformIsTerminal(std::FILE *stream);

}  // namespace quarn
