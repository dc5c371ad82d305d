// A still and its sidecar on Windows: the new sidecar beside its name under
// a temporary one until its last step, which a rename without replacing
// takes.
#include "platform/still_pair_write.h"

#include <vector>

#include "platform/file_faults.h"
#include "platform/win32_files.h"

namespace quarn {

namespace {

FileWriteResult Failed(FileWriteStatus status, DWORD error) {
  return FileWriteResult{status, static_cast<int>(error)};
}

// Step 1: the sidecar's bytes on the disk under a temporary name beside its
// own. The temporary is gone after a failure.
FileWriteResult Stage(const char *path, const WriteChunk &content, std::string &staged) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const DWORD error = CreateTemporaryFor(path, staged, handle)) {
    staged.clear();
    return Failed(FileWriteStatus::CannotCreate, error);
  }
  DWORD error = WriteAll(handle, &content, 1);
  if (error == 0) error = FlushChecked(handle);
  const DWORD closeError = CloseChecked(handle);
  if (error == 0) error = closeError;
  if (error == 0) return FileWriteResult{FileWriteStatus::Written, 0};
  DeleteFileA(staged.c_str());
  staged.clear();
  return Failed(FileWriteStatus::WriteFailed, error);
}

// Whether path names something on a disk, the link itself where it is one.
// A device name such as NUL, which Windows takes with any extension, is no
// sidecar.
bool OnDisk(const char *path) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk;
}

// Step 2. Each name is looked at first, so that a folder in a sidecar's
// place refuses the save before any name is gone. Deleting a link deletes
// the link, never its target.
FileWriteResult RemoveSidecars(const StillSidecars &sidecars) {
  std::vector<const char *> present;
  for (size_t i = 0; i < sidecars.count; ++i) {
    const DWORD attributes = GetFileAttributesA(sidecars.paths[i]);
    if (attributes == INVALID_FILE_ATTRIBUTES || !OnDisk(sidecars.paths[i])) continue;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      return Failed(FileWriteStatus::CannotCreate, ERROR_DIRECTORY);
    }
    present.push_back(sidecars.paths[i]);
  }
  for (const char *path : present) {
    if (DeleteFileA(path) == 0 && GetLastError() != ERROR_FILE_NOT_FOUND) {
      return Failed(FileWriteStatus::CannotCreate, GetLastError());
    }
  }
  return FileWriteResult{FileWriteStatus::Written, 0};
}

struct Pair {
  const StillSidecars &sidecars;
  std::string staged;
};

// Steps 1 and 2, once the still's new content is on the disk.
FileWriteResult ReadyPair(void *context) {
  Pair &pair = *static_cast<Pair *>(context);
  const StillSidecars &sidecars = pair.sidecars;
  if (sidecars.written < sidecars.count) {
    WriteChunk content{};
    if (!sidecars.content(sidecars.context, content)) {
      return Failed(FileWriteStatus::CannotCreate, 0);
    }
    const FileWriteResult staged = Stage(sidecars.paths[sidecars.written], content, pair.staged);
    if (staged.status != FileWriteStatus::Written) return staged;
    PassPairStep(PairStep::SidecarStaged);
  }
  const FileWriteResult removed = RemoveSidecars(sidecars);
  if (removed.status == FileWriteStatus::Written) PassPairStep(PairStep::SidecarsRemoved);
  return removed;
}

}  // namespace

FileWriteResult PlatformWriteStillPair(const char *stillPath, const WriteChunk *chunks,
                                       size_t count, const StillSidecars &sidecars) {
  Pair pair{sidecars, {}};
  const BeforeReplace ready{ReadyPair, &pair};
  const FileWriteResult result = PlatformWriteFile(stillPath, chunks, count, &ready);
  if (result.status == FileWriteStatus::Written) PassPairStep(PairStep::StillWritten);
  if (result.status != FileWriteStatus::Written || sidecars.written == sidecars.count) {
    if (!pair.staged.empty()) DeleteFileA(pair.staged.c_str());
    return result;
  }
  // Without MOVEFILE_REPLACE_EXISTING the rename fails where a name is
  // taken; write-through returns once the folder's entry is on the disk.
  if (MoveFileExA(pair.staged.c_str(), sidecars.paths[sidecars.written],
                  DiskSyncsSkipped() ? 0 : MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = GetLastError();
    DeleteFileA(pair.staged.c_str());
    return Failed(FileWriteStatus::WriteFailed, error);
  }
  PassPairStep(PairStep::SidecarNamed);
  return result;
}

}  // namespace quarn
