// The tool's own needs of Windows.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "tool_platform.h"

namespace quarnmark {

void PlatformBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

// Windows keeps access in lists, not modes; a profile folder is private.
bool PlatformOpenToOthers(const std::string &, unsigned &) { return false; }

}  // namespace quarnmark
