// A still and its sidecar on POSIX systems: names looked up through the
// folder's descriptor, the new sidecar unnamed until its last step.
#include "platform/still_pair_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/posix_files.h"

namespace quarn {

namespace {

FileWriteResult Failed(FileWriteStatus status, int error) {
  return FileWriteResult{status, error};
}

// The sidecars' names in the still's folder; false when one lies in
// another folder.
bool NamesInFolder(const char *stillPath, const StillSidecars &sidecars,
                   std::vector<std::string> &names) {
  const std::string still(stillPath);
  const size_t slash = still.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : still.substr(0, slash + 1);
  for (size_t i = 0; i < sidecars.count; ++i) {
    const std::string path(sidecars.paths[i]);
    if (path.compare(0, folder.size(), folder) != 0 ||
        path.find('/', folder.size()) != std::string::npos) {
      return false;
    }
    names.push_back(path.substr(folder.size()));
  }
  return true;
}

void Discard(const Folder &folder, Temporary &staged) {
  if (staged.fd >= 0) close(staged.fd);
  if (!staged.name.empty()) unlinkat(folder.fd, staged.name.c_str(), 0);
  staged = Temporary{};
}

// Step 1: the sidecar's bytes on the disk in a temporary of the folder,
// with the mode a new file gets. The temporary is gone after a failure.
FileWriteResult Stage(const Folder &folder, const WriteChunk &content, Temporary &staged) {
  if (const int error = OpenTemporary(folder, staged)) {
    return Failed(FileWriteStatus::CannotCreate, error);
  }
  int error = WriteAll(staged.fd, &content, 1);
  if (error == 0 && fchmod(staged.fd, NewFileMode()) != 0) error = errno;
  if (error == 0) error = SyncChecked(staged.fd);
  if (error == 0) return FileWriteResult{FileWriteStatus::Written, 0};
  Discard(folder, staged);
  return Failed(FileWriteStatus::WriteFailed, error);
}

// Step 2. Each name is looked at first, so that a folder in a sidecar's
// place refuses the save before any name is gone. Unlinking never follows
// a link.
FileWriteResult RemoveSidecars(const Folder &folder, const std::vector<std::string> &names) {
  std::vector<const std::string *> present;
  for (const std::string &name : names) {
    struct stat st {};
    if (fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A name longer than the folder takes is no file's.
      if (errno == ENOENT || errno == ENAMETOOLONG) continue;
      return Failed(FileWriteStatus::CannotCreate, errno);
    }
    if (S_ISDIR(st.st_mode)) return Failed(FileWriteStatus::CannotCreate, EISDIR);
    present.push_back(&name);
  }
  for (const std::string *name : present) {
    if (unlinkat(folder.fd, name->c_str(), 0) != 0 && errno != ENOENT) {
      return Failed(FileWriteStatus::CannotCreate, errno);
    }
  }
  // The removal reaches the disk before the new still can.
  if (!present.empty()) {
    if (const int error = SyncFolder(folder)) return Failed(FileWriteStatus::WriteFailed, error);
  }
  return FileWriteResult{FileWriteStatus::Written, 0};
}

// Step 4: a link made at name, which fails where anything has it.
int NameSidecar(const Folder &folder, Temporary &staged, const std::string &name) {
  int error = 0;
  if (staged.name.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(staged.fd);
    if (linkat(AT_FDCWD, self.c_str(), folder.fd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno;
    }
  } else if (linkat(folder.fd, staged.name.c_str(), folder.fd, name.c_str(), 0) != 0) {
    error = errno;
  }
  const int closeError = CloseChecked(staged.fd);
  staged.fd = -1;
  if (!staged.name.empty()) unlinkat(folder.fd, staged.name.c_str(), 0);
  staged.name.clear();
  if (error == 0) error = closeError;
  return error == 0 ? SyncFolder(folder) : error;
}

struct Pair {
  const Folder &folder;
  const std::vector<std::string> &names;
  const StillSidecars &sidecars;
  Temporary staged;
};

// Steps 1 and 2, once the still's new content is on the disk.
FileWriteResult ReadyPair(void *context) {
  Pair &pair = *static_cast<Pair *>(context);
  if (pair.sidecars.written < pair.sidecars.count) {
    WriteChunk content{};
    if (!pair.sidecars.content(pair.sidecars.context, content)) {
      return Failed(FileWriteStatus::CannotCreate, 0);
    }
    const FileWriteResult staged = Stage(pair.folder, content, pair.staged);
    if (staged.status != FileWriteStatus::Written) return staged;
    PassPairStep(PairStep::SidecarStaged);
  }
  const FileWriteResult removed = RemoveSidecars(pair.folder, pair.names);
  if (removed.status == FileWriteStatus::Written) PassPairStep(PairStep::SidecarsRemoved);
  return removed;
}

}  // namespace

FileWriteResult PlatformWriteStillPair(const char *stillPath, const WriteChunk *chunks,
                                       size_t count, const StillSidecars &sidecars) {
  Folder folder;
  std::string stillName;
  if (const int error = OpenFolderOf(stillPath, folder, stillName)) {
    return Failed(FileWriteStatus::CannotCreate, error);
  }
  std::vector<std::string> names;
  if (!NamesInFolder(stillPath, sidecars, names)) {
    return Failed(FileWriteStatus::CannotCreate, EINVAL);
  }
  const bool sealed = sidecars.written < sidecars.count;
  // A sidecar whose name the folder cannot take is refused before the
  // still is touched.
  const long longest = fpathconf(folder.fd, _PC_NAME_MAX);
  if (sealed && longest > 0 && names[sidecars.written].size() > size_t(longest)) {
    return Failed(FileWriteStatus::CannotCreate, ENAMETOOLONG);
  }
  Pair pair{folder, names, sidecars, {}};
  const BeforeReplace ready{ReadyPair, &pair};
  const FileWriteResult result = PlatformWriteFile(stillPath, chunks, count, &ready);
  if (result.status == FileWriteStatus::Written) PassPairStep(PairStep::StillWritten);
  if (result.status != FileWriteStatus::Written || !sealed) {
    Discard(folder, pair.staged);
    return result;
  }
  if (const int error = NameSidecar(folder, pair.staged, names[sidecars.written])) {
    Discard(folder, pair.staged);
    return Failed(FileWriteStatus::WriteFailed, error);
  }
  PassPairStep(PairStep::SidecarNamed);
  return result;
}

}  // namespace quarn
