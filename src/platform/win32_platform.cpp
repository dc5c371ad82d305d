// The platform layer on 32-bit Windows: the ANSI file API, the shell's path
// helpers and a message box. File names are passed unchanged in the
// process's ANSI code page.
#include "platform/platform.h"

#include "platform/file_faults.h"
#include "platform/notice_handler.h"
#include "platform/win32_files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <climits>
#include <cstdio>

namespace quarn {

namespace {

// The module that holds this code: the DLL, whichever name it was loaded by.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ThisModule), &module)) {
    return nullptr;
  }
  return module;
}

}  // namespace

std::string PlatformLibraryFolder() {
  HMODULE module = ThisModule();
  if (module == nullptr) return {};
  // PathRemoveFileSpecA works within MAX_PATH characters. A path that fills
  // the buffer may have been cut short, and a cut path names another folder:
  // refuse it rather than look for the logo there.
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  path[length] = '\0';
  if (!PathRemoveFileSpecA(path)) return {};
  return std::string(path);
}

std::string PlatformJoinPath(const std::string &folder, const char *name) {
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.back() != '\\') path += '\\';  // "C:\" already ends in one
  path += name;
  return path;
}

namespace {

// Keeps handle as file when it is a disk file (and, unless links may be
// followed, no reparse point), else closes it.
bool KeepDiskFile(HANDLE handle, bool linksRefused, ReadableFile &file) {
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION information{};
  const bool refused =
      GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) ||
      (linksRefused && (!GetFileInformationByHandle(handle, &information) ||
                        (information.dwFileAttributes &
                         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0));
  if (refused) {
    CloseHandle(handle);
    return false;
  }
  file.handle = handle;
  file.length = static_cast<int64_t>(size.QuadPart);
  return true;
}

// The sharing of fopen(path, "rb"). A folder does not open without backup
// semantics; a device or a pipe opens but is not a disk file.
HANDLE OpenToRead(const char *path, DWORD flags) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace

bool PlatformOpenForReading(const char *path, ReadableFile &file) {
  HANDLE handle = OpenToRead(path, 0);
  return handle != INVALID_HANDLE_VALUE && KeepDiskFile(handle, false, file);
}

UnlinkedOpen PlatformOpenUnlinked(const char *path, ReadableFile &file) {
  // The reparse point itself opens, not what it points to.
  HANDLE handle = OpenToRead(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? UnlinkedOpen::Missing
               : UnlinkedOpen::Refused;
  }
  return KeepDiskFile(handle, true, file) ? UnlinkedOpen::Opened : UnlinkedOpen::Refused;
}

bool PlatformReadAt(ReadableFile &file, int64_t offset, void *destination,
                    size_t n) {
  auto *out = static_cast<unsigned char *>(destination);
  while (n > 0) {
    // A synchronous handle reads at the offset that the OVERLAPPED names.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (FileFaultFires(FileStep::Read) ||
        !ReadFile(static_cast<HANDLE>(file.handle), out, want, &got, &at) ||
        got == 0) {
      return false;  // an error, or the file shrank under us
    }
    out += got;
    offset += got;
    n -= got;
  }
  return true;
}

void PlatformClose(ReadableFile &file) {
  if (file.handle != nullptr) CloseHandle(static_cast<HANDLE>(file.handle));
  file.handle = nullptr;
}

namespace {

std::string TemporaryNameFor(const std::string &target) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".qwtmp-%lu-%u",
                static_cast<unsigned long>(GetCurrentProcessId()),
                counter.fetch_add(1));
  return target + suffix;
}

}  // namespace

DWORD WriteAll(HANDLE handle, const WriteChunk *chunks, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    auto *p = static_cast<const unsigned char *>(chunks[i].data);
    size_t left = chunks[i].size;
    while (left > 0) {
      DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
      DWORD put = 0;
      if (FileFaultFires(FileStep::Write)) return ERROR_WRITE_FAULT;
      if (!WriteFile(handle, p, want, &put, nullptr)) return GetLastError();
      if (put == 0) return ERROR_WRITE_FAULT;
      p += put;
      left -= put;
    }
  }
  return 0;
}

DWORD CloseChecked(HANDLE handle) {
  bool failing = FileFaultFires(FileStep::Close);
  if (CloseHandle(handle) == 0) return GetLastError();
  return failing ? ERROR_WRITE_FAULT : 0;
}

DWORD FlushChecked(HANDLE handle) {
  if (FileFaultFires(FileStep::Sync)) return ERROR_WRITE_FAULT;
  if (DiskSyncsSkipped()) return 0;
  return FlushFileBuffers(handle) ? 0 : GetLastError();
}

DWORD CreateTemporaryFor(const std::string &target, std::string &temporary, HANDLE &handle) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryNameFor(target);
    handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return 0;
    if (GetLastError() != ERROR_FILE_EXISTS) return GetLastError();
  }
  return ERROR_FILE_EXISTS;
}

namespace {

FileWriteResult Outcome(DWORD error) {
  return FileWriteResult{error == 0 ? FileWriteStatus::Written
                                    : FileWriteStatus::WriteFailed,
                         static_cast<int>(error)};
}

FileWriteResult CannotCreate(DWORD error) {
  return FileWriteResult{FileWriteStatus::CannotCreate, static_cast<int>(error)};
}

// The kind of an existing target, found without writing to it: a disk file
// (of one name, or of several hard links), something else (a device, a
// pipe), or nothing that opens.
enum class TargetKind { Absent, DiskFile, LinkedDiskFile, Other };

TargetKind KindOf(const char *path) {
  HANDLE handle = CreateFileA(path, 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return TargetKind::Absent;
  TargetKind kind = TargetKind::Other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    kind = GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks > 1
               ? TargetKind::LinkedDiskFile
               : TargetKind::DiskFile;
  }
  CloseHandle(handle);
  return kind;
}

uint64_t TotalSize(const WriteChunk *chunks, size_t count) {
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) total += chunks[i].size;
  return total;
}

// Moves the end of the file to size; 0 or the system's code.
DWORD SetEnd(HANDLE handle, uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle)
             ? 0
             : GetLastError();
}

// Room for size bytes before a disk file is written in place: a file
// extended first meets a full disk while its old bytes are all there.
DWORD Reserve(HANDLE handle, uint64_t size) {
  if (FileFaultFires(FileStep::Reserve)) return ERROR_DISK_FULL;
  LARGE_INTEGER now{};
  if (!GetFileSizeEx(handle, &now)) return GetLastError();
  if (static_cast<uint64_t>(now.QuadPart) >= size) return 0;
  DWORD error = SetEnd(handle, size);
  LARGE_INTEGER start{};
  if (error == 0 && !SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) error = GetLastError();
  return error;
}

// Writes through an existing target, as fopen(path, "wb") would, with its
// sharing: a device as it is; a disk file after room for the new bytes is
// reserved, so that a full disk leaves its old bytes, then cut to the new
// length and flushed.
FileWriteResult WriteInPlace(const char *path, bool diskFile, const WriteChunk *chunks,
                             size_t count, const BeforeReplace *before) {
  HANDLE handle = CreateFileA(path, GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return CannotCreate(GetLastError());
  if (before != nullptr) {
    const FileWriteResult ready = before->run(before->context);
    if (ready.status != FileWriteStatus::Written) {
      CloseHandle(handle);
      return ready;
    }
  }
  const uint64_t total = TotalSize(chunks, count);
  DWORD error = diskFile ? Reserve(handle, total) : 0;
  if (error == 0) error = WriteAll(handle, chunks, count);
  if (error == 0 && diskFile) error = SetEnd(handle, total);
  if (error == 0 && diskFile) error = FlushChecked(handle);
  const DWORD closeError = CloseChecked(handle);
  return Outcome(error != 0 ? error : closeError);
}

// A replacing rename is refused while another process has the target open
// without sharing its deletion, as a viewer showing the still does (the
// system reports a sharing violation or a denied access). Writing the file
// in place, as fopen would, needs only the sharing of writes.
bool RenameRefusedWhileOpen(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// The attributes that a replaced still keeps. Read-only is not among them:
// a read-only still is never replaced.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                  size_t count) {
  return PlatformWriteFile(path, chunks, count, nullptr);
}

FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                  size_t count, const BeforeReplace *before) {
  DWORD attributes = GetFileAttributesA(path);
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return CannotCreate(ERROR_DIRECTORY);
  }
  // fopen(path, "wb") refuses a read-only file, which not every file system
  // stops a replacing rename from replacing.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return CannotCreate(ERROR_ACCESS_DENIED);
  }
  switch (KindOf(path)) {
    case TargetKind::Other:
      return WriteInPlace(path, false, chunks, count, before);
    case TargetKind::LinkedDiskFile:
      // A file of several names changes under all of them, as with fopen; a
      // rename would give this name a file of its own.
      return WriteInPlace(path, true, chunks, count, before);
    case TargetKind::DiskFile:
    case TargetKind::Absent:
      break;
  }

  std::string target(path);
  std::string temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const DWORD error = CreateTemporaryFor(target, temporary, handle)) {
    return CannotCreate(error);
  }

  DWORD error = WriteAll(handle, chunks, count);
  if (error == 0) error = FlushChecked(handle);
  const DWORD closeError = CloseChecked(handle);
  if (error == 0) error = closeError;
  if (error == 0 && exists &&
      SetFileAttributesA(temporary.c_str(),
                         (attributes & kKeptAttributes) != 0
                             ? attributes & kKeptAttributes
                             : FILE_ATTRIBUTE_NORMAL) == 0) {
    error = GetLastError();
  }
  if (error == 0 && before != nullptr) {
    const FileWriteResult ready = before->run(before->context);
    if (ready.status != FileWriteStatus::Written) {
      DeleteFileA(temporary.c_str());
      return ready;
    }
  }
  bool refusedWhileOpen = false;
  if (error == 0) {
    if (FileFaultFires(FileStep::Rename)) {
      error = ERROR_WRITE_FAULT;
    } else if (MoveFileExA(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING |
                               (DiskSyncsSkipped() ? 0 : MOVEFILE_WRITE_THROUGH)) == 0) {
      error = GetLastError();
      refusedWhileOpen = exists && RenameRefusedWhileOpen(error);
    } else {
      // Write-through returns once the folder's new entry is on the disk,
      // as a sync of the folder does elsewhere. The still has its name
      // either way; a failure is reported, as it may not survive a power
      // loss.
      return Outcome(FileFaultFires(FileStep::SyncFolder) ? ERROR_WRITE_FAULT : 0);
    }
  }
  // Only once the complete new still exists beside it: any failure before
  // leaves the target as it was.
  // The step before replacing ran already, if the write got that far.
  FileWriteResult result =
      refusedWhileOpen ? WriteInPlace(path, true, chunks, count, nullptr) : Outcome(error);
  DeleteFileA(temporary.c_str());
  return result;
}

void PlatformShowNotice(const char *caption, const char *text) {
  if (NoticeHandled(caption, text)) return;
  // Owned by the calling thread's active window, one OK button, no icon;
  // returns when dismissed, and its answer means nothing.
  MessageBoxA(GetActiveWindow(), text, caption, MB_OK);
}

}  // namespace quarn
