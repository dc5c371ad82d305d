// A program's needs of Windows.
#include "platform/program_platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>

namespace quarn {

// The system knows the file it started; argv[0] may lack folder and ".exe".
std::string PlatformProgramFile(const std::string &) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};  // cut short: another file
  return std::string(path, length);
}

bool PlatformIsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace quarn
