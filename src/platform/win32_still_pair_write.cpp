// A still and its sidecar on Windows: the new sidecar beside its name under
// a temporary one until its last step, which a rename without replacing
// takes.
#include "platform/still_pair_write.h"

#include "platform/file_faults.h"
#include "platform/win32_files.h"

namespace quarn {

namespace {

FileWriteResult Failed(FileWriteStatus status, DWORD error) {
  return FileWriteResult{status, static_cast<int>(error)};
}

// Step 1: the sidecar's bytes on the disk under a temporary name beside its
// own. 0 or the error; the temporary is then gone.
DWORD Stage(const char *path, const StillSidecars &sidecars, std::string &staged) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (const DWORD error = CreateTemporaryFor(path, staged, handle)) {
    staged.clear();
    return error;
  }
  DWORD error = WriteAll(handle, sidecars.chunks, sidecars.chunkCount);
  if (error == 0) error = FlushChecked(handle);
  const DWORD closeError = CloseChecked(handle);
  if (error == 0) error = closeError;
  if (error != 0) {
    DeleteFileA(staged.c_str());
    staged.clear();
  }
  return error;
}

// Step 2. Each name is looked at first, so that a folder in a sidecar's
// place refuses the save before any name is gone. Deleting a link deletes
// the link, never its target.
FileWriteResult RemoveSidecars(const StillSidecars &sidecars) {
  for (size_t i = 0; i < sidecars.count; ++i) {
    const DWORD attributes = GetFileAttributesA(sidecars.paths[i]);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return Failed(FileWriteStatus::CannotCreate, ERROR_DIRECTORY);
    }
  }
  for (size_t i = 0; i < sidecars.count; ++i) {
    if (DeleteFileA(sidecars.paths[i]) == 0 && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND) {
      return Failed(FileWriteStatus::CannotCreate, GetLastError());
    }
  }
  return FileWriteResult{FileWriteStatus::Written, 0};
}

}  // namespace

FileWriteResult PlatformWriteStillPair(const char *stillPath, const WriteChunk *chunks,
                                       size_t count, const StillSidecars &sidecars) {
  const bool sealed = sidecars.written < sidecars.count;
  std::string staged;
  if (sealed) {
    if (const DWORD error = Stage(sidecars.paths[sidecars.written], sidecars, staged)) {
      return Failed(FileWriteStatus::CannotCreate, error);
    }
    PassPairStep(PairStep::SidecarStaged);
  }
  FileWriteResult result = RemoveSidecars(sidecars);
  if (result.status == FileWriteStatus::Written) {
    PassPairStep(PairStep::SidecarsRemoved);
    result = PlatformWriteFile(stillPath, chunks, count);
  }
  if (result.status == FileWriteStatus::Written) PassPairStep(PairStep::StillWritten);
  if (result.status != FileWriteStatus::Written || !sealed) {
    if (sealed) DeleteFileA(staged.c_str());
    return result;
  }
  // Without MOVEFILE_REPLACE_EXISTING the rename fails where a name is
  // taken; write-through returns once the folder's entry is on the disk.
  if (MoveFileExA(staged.c_str(), sidecars.paths[sidecars.written],
                  DiskSyncsSkipped() ? 0 : MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = GetLastError();
    DeleteFileA(staged.c_str());
    return Failed(FileWriteStatus::WriteFailed, error);
  }
  PassPairStep(PairStep::SidecarNamed);
  return result;
}

}  // namespace quarn
