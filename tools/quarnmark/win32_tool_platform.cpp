// The tool's own needs of Windows.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "tool_platform.h"

namespace quarnmark {

void PlatformBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

// A pipe's buffer is fixed when its writer creates it.
void PlatformWidenInputPipe(std::FILE *, size_t) {}

// Windows keeps access in lists, not modes; a profile folder is private.
bool PlatformOpenToOthers(const std::string &, unsigned &) { return false; }

}  // namespace quarnmark
