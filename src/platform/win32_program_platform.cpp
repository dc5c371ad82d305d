// A program's needs of Windows.
#include "platform/program_platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <system_error>

namespace quarn {

// The system knows the file it started; argv[0] may lack folder and ".exe".
std::string PlatformProgramFile(const std::string &) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};  // cut short: another file
  return std::string(path, length);
}

bool PlatformIsTerminal(std::FILE *stream) { return _isatty(_fileno(stream)) != 0; }

namespace {

std::string LastError() { return std::system_category().message(static_cast<int>(GetLastError())); }

}  // namespace

// Files carry no owner-only mode here: a new file takes its folder's access
// rules, whatever ownerOnly asks.
bool PlatformWriteNewFile(const std::string &path, const void *bytes, size_t size,
                          bool, std::string &error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  DWORD put = 0;
  bool ok = size <= MAXDWORD && WriteFile(file, bytes, static_cast<DWORD>(size), &put, nullptr) &&
            put == size && FlushFileBuffers(file);
  if (!ok) error = LastError();
  if (!CloseHandle(file) && ok) {
    ok = false;
    error = LastError();
  }
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

void PlatformBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

// A pipe's buffer is fixed when its writer creates it.
void PlatformWidenInputPipe(std::FILE *, size_t) {}

// Windows keeps access in lists, not modes; a profile folder is private.
bool PlatformOpenToOthers(const std::string &, unsigned &) { return false; }

}  // namespace quarn
