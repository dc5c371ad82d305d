// The platform layer on POSIX systems.
#include "platform/platform.h"

#include "platform/file_faults.h"
#include "platform/posix_files.h"
#include "platform/notice_handler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarn {

std::string PlatformLibraryFolder() {
  Dl_info info{};
  // Any address inside this library names the file it was loaded from.
  if (dladdr(reinterpret_cast<void *>(&PlatformLibraryFolder), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  char *resolved = realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return {};
  std::string path(resolved);
  std::free(resolved);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash == 0 ? 1 : slash);
  return path;
}

std::string PlatformJoinPath(const std::string &folder, const char *name) {
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

namespace {

// Keeps fd as file when it is a regular file, else closes it.
bool KeepRegularFile(int fd, ReadableFile &file) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  file.handle = reinterpret_cast<void *>(static_cast<intptr_t>(fd) + 1);
  file.length = static_cast<int64_t>(st.st_size);
  return true;
}

// Without O_NONBLOCK, opening a pipe would wait for a writer forever. A
// regular file reads the same with it set.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

bool PlatformOpenForReading(const char *path, ReadableFile &file) {
  const int fd = open(path, kReadFlags);
  return fd >= 0 && KeepRegularFile(fd, file);
}

UnlinkedOpen PlatformOpenUnlinked(const char *path, ReadableFile &file) {
  // O_NOFOLLOW fails with ELOOP on a link at the name itself.
  const int fd = open(path, kReadFlags | O_NOFOLLOW);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? UnlinkedOpen::Missing : UnlinkedOpen::Refused;
  }
  return KeepRegularFile(fd, file) ? UnlinkedOpen::Opened : UnlinkedOpen::Refused;
}

namespace {

int DescriptorOf(const ReadableFile &file) {
  return static_cast<int>(reinterpret_cast<intptr_t>(file.handle) - 1);
}

}  // namespace

bool PlatformReadAt(ReadableFile &file, int64_t offset, void *destination,
                    size_t n) {
  auto *out = static_cast<unsigned char *>(destination);
  while (n > 0) {
    ssize_t got = FileFaultFires(FileStep::Read)
                      ? 0
                      : pread(DescriptorOf(file), out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank under us
    out += got;
    offset += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void PlatformClose(ReadableFile &file) {
  if (file.handle != nullptr) close(DescriptorOf(file));
  file.handle = nullptr;
}

int WriteAll(int fd, const WriteChunk *chunks, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    auto *p = static_cast<const unsigned char *>(chunks[i].data);
    size_t left = chunks[i].size;
    while (left > 0) {
      if (FileFaultFires(FileStep::Write)) return EIO;
      ssize_t put = write(fd, p, left);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      if (put == 0) return EIO;
      p += put;
      left -= static_cast<size_t>(put);
    }
  }
  return 0;
}

int CloseChecked(int fd) {
  bool failing = FileFaultFires(FileStep::Close);
  if (close(fd) != 0) return errno;
  return failing ? EIO : 0;
}

int SyncChecked(int fd) {
  if (FileFaultFires(FileStep::Sync)) return EIO;
  if (DiskSyncsSkipped()) return 0;
  return fsync(fd) == 0 ? 0 : errno;
}

int OpenFolderOf(const char *path, Folder &folder, std::string &name) {
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  if (whole.empty()) return ENOENT;
  if (name.empty()) return EISDIR;  // "folder/" names no file in it
  const std::string part =
      slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
  folder.fd = open(part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder.syncable = folder.fd >= 0;
  if (folder.fd < 0 && errno == EACCES) {
    folder.fd = open(part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder.fd < 0) return errno;
  struct stat st {};
  if (fstat(folder.fd, &st) != 0) return errno;
  folder.sticky = (st.st_mode & S_ISVTX) != 0;
  return 0;
}

int SyncFolder(const Folder &folder) {
  if (FileFaultFires(FileStep::SyncFolder)) return EIO;
  if (!folder.syncable || DiskSyncsSkipped()) return 0;
  return fsync(folder.fd) == 0 || errno == EINVAL ? 0 : errno;
}

// The kernel reports the umask without changing it; setting and
// restoring it is the fallback, and briefly affects the process's other
// threads.
mode_t NewFileMode() {
  mode_t mask = 0;
  bool known = false;
  if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    while (!known && std::fgets(line, sizeof line, status) != nullptr) {
      known = std::sscanf(line, "Umask: %o", &value) == 1;
    }
    std::fclose(status);
    mask = static_cast<mode_t>(value);
  }
  if (!known) {
    mask = umask(022);
    umask(mask);
  }
  return 0666 & ~mask;
}

namespace {

// A hidden name of unpredictable letters, short enough for any folder.
constexpr char kTemporaryPrefix[] = ".qwtmp-";

// Tries fresh names in folder until make(name) succeeds or fails with
// another error than EEXIST; 0 or the error.
template <typename Make>
int WithFreshName(std::string &name, Make make) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) return errno;
    char letters[17];
    std::snprintf(letters, sizeof letters, "%016llx", static_cast<unsigned long long>(bits));
    name = std::string(kTemporaryPrefix) + letters;
    if (make(name)) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

int OpenTemporary(const Folder &folder, Temporary &temporary) {
#ifdef O_TMPFILE
  // An unnamed file is named later through /proc.
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (canName && !NamedTemporariesInUse()) {
    temporary.fd = openat(folder.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temporary.fd >= 0) return 0;
    // Any other error is the folder's, and a named file would meet it too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
#endif
  std::string name;
  const int error = WithFreshName(name, [&](const std::string &fresh) {
    temporary.fd = openat(folder.fd, fresh.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return temporary.fd >= 0;
  });
  if (error == 0) temporary.name = name;
  return error;
}

int NameTemporary(const Folder &folder, Temporary &temporary) {
  if (!temporary.name.empty()) return 0;
  const std::string self = "/proc/self/fd/" + std::to_string(temporary.fd);
  std::string name;
  const int error = WithFreshName(name, [&](const std::string &fresh) {
    return linkat(AT_FDCWD, self.c_str(), folder.fd, fresh.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
  if (error == 0) temporary.name = name;
  return error;
}

namespace {

off_t TotalSize(const WriteChunk *chunks, size_t count) {
  off_t total = 0;
  for (size_t i = 0; i < count; ++i) total += static_cast<off_t>(chunks[i].size);
  return total;
}

FileWriteResult Written() { return FileWriteResult{FileWriteStatus::Written, 0}; }
FileWriteResult CannotCreate(int error) {
  return FileWriteResult{FileWriteStatus::CannotCreate, error};
}
FileWriteResult WriteFailed(int error) {
  return FileWriteResult{FileWriteStatus::WriteFailed, error};
}
FileWriteResult ForeignTarget() {
  return FileWriteResult{FileWriteStatus::ForeignTarget, EPERM};
}

// Room for total bytes in a regular file of size bytes, reserved without
// changing a byte of it, so that the write after it does not meet a full
// disk. Where the file system reserves nothing, the file grows by zeros.
int Reserve(int fd, off_t size, off_t total) {
  if (FileFaultFires(FileStep::Reserve)) return ENOSPC;
  if (total <= size) return 0;
  if (fallocate(fd, 0, size, total - size) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  static const unsigned char zeros[4096] = {};
  for (off_t at = size; at < total;) {
    const size_t n = static_cast<size_t>(std::min<off_t>(total - at, sizeof zeros));
    const ssize_t put = pwrite(fd, zeros, n, at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    at += put;
  }
  return 0;
}

// Writes over an existing device or regular file, as opening it for writing
// would. The open does not wait and follows no link, and whatever it opened
// is checked again, so a pipe, a socket or a link put in the target's place
// is refused. In a sticky folder, such as /tmp, another user's file is
// refused: a still written into it would stay theirs to read and change.
// A regular file keeps its old bytes until room for the new ones is
// reserved, so a full disk loses nothing; a write that fails after that
// leaves it neither old nor new.
FileWriteResult WriteInPlace(const Folder &folder, const std::string &name,
                             const WriteChunk *chunks, size_t count, const BeforeReplace *before) {
  int fd = openat(folder.fd, name.c_str(),
                  O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return CannotCreate(errno);
  struct stat st {};
  int error = fstat(fd, &st) == 0 ? 0 : errno;
  const bool regular = S_ISREG(st.st_mode);
  if (error == 0 && !regular && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
    close(fd);
    return CannotCreate(ENXIO);
  }
  if (error == 0 && regular && folder.sticky && st.st_uid != geteuid()) {
    close(fd);
    return ForeignTarget();
  }
  const int flags = error == 0 ? fcntl(fd, F_GETFL) : 0;
  if (error == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
  if (error == 0 && before != nullptr) {
    const FileWriteResult ready = before->run(before->context);
    if (ready.status != FileWriteStatus::Written) {
      close(fd);
      return ready;
    }
  }
  const off_t total = TotalSize(chunks, count);
  if (error == 0 && regular) error = Reserve(fd, st.st_size, total);
  if (error == 0) error = WriteAll(fd, chunks, count);
  if (error == 0 && regular && ftruncate(fd, total) != 0) error = errno;
  if (error == 0 && regular) error = SyncChecked(fd);
  const int closeError = CloseChecked(fd);
  if (error == 0) error = closeError;
  return error == 0 ? Written() : WriteFailed(error);
}

// Whether an error says that the folder does not let the caller add or
// replace names, as a folder without write permission or a sticky folder
// with another user's file does.
bool FolderRefuses(int error) { return error == EACCES || error == EPERM; }

// Writes the new content to a temporary in the target's folder, gives it
// its final mode, puts it on the disk, renames it over the target and puts
// the folder on the disk. When the folder refuses the temporary or the
// rename but the existing target can be written, the target is written in
// place, as opening it for writing would.
FileWriteResult WriteByRenaming(const Folder &folder, const std::string &name,
                                const struct stat *existing, const WriteChunk *chunks,
                                size_t count, const BeforeReplace *before) {
  Temporary temporary;
  if (const int error = OpenTemporary(folder, temporary)) {
    if (existing != nullptr && FolderRefuses(error)) {
      return WriteInPlace(folder, name, chunks, count, before);
    }
    return CannotCreate(error);
  }
  const mode_t mode = existing != nullptr ? existing->st_mode & 07777 : NewFileMode();
  int error = WriteAll(temporary.fd, chunks, count);
  if (error == 0 && fchmod(temporary.fd, mode) != 0) error = errno;
  if (error == 0) error = SyncChecked(temporary.fd);
  // While the step before replacing runs, an unnamed temporary still leaves
  // nothing behind a kill.
  if (error == 0 && before != nullptr) {
    const FileWriteResult ready = before->run(before->context);
    if (ready.status != FileWriteStatus::Written) {
      close(temporary.fd);
      if (!temporary.name.empty()) unlinkat(folder.fd, temporary.name.c_str(), 0);
      return ready;
    }
  }
  if (error == 0) error = NameTemporary(folder, temporary);
  const int closeError = CloseChecked(temporary.fd);
  if (error == 0) error = closeError;
  bool renameRefused = false;
  if (error == 0) {
    if (FileFaultFires(FileStep::Rename)) {
      error = EIO;
    } else if (renameat(folder.fd, temporary.name.c_str(), folder.fd, name.c_str()) != 0) {
      error = errno;
      renameRefused = FolderRefuses(error);
    } else {
      // The still has its name; a failed sync is reported, as it may not
      // survive a power loss.
      const int syncError = SyncFolder(folder);
      return syncError == 0 ? Written() : WriteFailed(syncError);
    }
  }
  if (!temporary.name.empty()) unlinkat(folder.fd, temporary.name.c_str(), 0);
  // The step before replacing ran already, if the write got that far.
  if (existing != nullptr && renameRefused) {
    return WriteInPlace(folder, name, chunks, count, nullptr);
  }
  return WriteFailed(error);
}

// The kernel's own limit on a chain of symbolic links.
constexpr int kMaxLinkHops = 40;

FileWriteResult WriteInFolder(const Folder &folder, const std::string &name,
                              const WriteChunk *chunks, size_t count, const BeforeReplace *before,
                              int hopsLeft);

// The file that a symbolic link at name leads to, as the kernel finds it,
// with its rules for links in shared folders: it is opened through the
// link, and its path read back from the kernel; a link that leads nowhere
// yet makes the file it names, as opening it for writing would. The still
// is then written at that path, if the same file is still there.
FileWriteResult WriteThroughLink(const Folder &folder, const std::string &name,
                                 const WriteChunk *chunks, size_t count,
                                 const BeforeReplace *before, int hopsLeft) {
  if (hopsLeft == 0) return CannotCreate(ELOOP);
  bool made = false;
  int fd = openat(folder.fd, name.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL would refuse to follow the link at all; without it the kernel
    // makes the file that the link names (or opens one made meanwhile).
    fd = openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                0666);
    made = fd >= 0;
  }
  if (fd < 0) return CannotCreate(errno);
  struct stat opened {};
  char path[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(self.c_str(), path, sizeof path);
  const int error = fstat(fd, &opened) != 0 ? errno
                    : n < 0                 ? errno
                    : static_cast<size_t>(n) == sizeof path || path[0] != '/' ? ENAMETOOLONG
                                                                              : 0;
  close(fd);
  if (error != 0) return CannotCreate(error);
  const std::string resolved(path, static_cast<size_t>(n));
  Folder end;
  std::string endName;
  if (const int e = OpenFolderOf(resolved.c_str(), end, endName)) return CannotCreate(e);
  struct stat there {};
  if (fstatat(end.fd, endName.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) {
    return CannotCreate(ENOENT);  // the file moved while it was looked up
  }
  const FileWriteResult result =
      WriteInFolder(end, endName, chunks, count, before, hopsLeft - 1);
  if (made && result.status != FileWriteStatus::Written) {
    unlinkat(end.fd, endName.c_str(), 0);
  }
  return result;
}

// Writes name in folder as opening it for writing would, by its kind.
FileWriteResult WriteInFolder(const Folder &folder, const std::string &name,
                              const WriteChunk *chunks, size_t count, const BeforeReplace *before,
                              int hopsLeft) {
  struct stat st {};
  if (fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return CannotCreate(errno);
    return WriteByRenaming(folder, name, nullptr, chunks, count, before);
  }
  if (S_ISLNK(st.st_mode)) {
    return WriteThroughLink(folder, name, chunks, count, before, hopsLeft);
  }
  if (S_ISREG(st.st_mode)) {
    // Opening for writing refuses a file that the caller may not write; a
    // rename would replace it all the same.
    if (faccessat(folder.fd, name.c_str(), W_OK, AT_EACCESS) != 0) return CannotCreate(errno);
    // A file of several names changes under all of them, as with fopen; a
    // rename would give this name a file of its own.
    if (st.st_nlink > 1) return WriteInPlace(folder, name, chunks, count, before);
    return WriteByRenaming(folder, name, &st, chunks, count, before);
  }
  // A device is written as it is; a pipe without a reader would never take
  // the bytes, and neither it nor a socket is a still.
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    return WriteInPlace(folder, name, chunks, count, before);
  }
  return CannotCreate(S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
}

}  // namespace

FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                  size_t count) {
  return PlatformWriteFile(path, chunks, count, nullptr);
}

FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                        size_t count, const BeforeReplace *before) {
  Folder folder;
  std::string name;
  if (const int error = OpenFolderOf(path, folder, name)) return CannotCreate(error);
  return WriteInFolder(folder, name, chunks, count, before, kMaxLinkHops);
}

void PlatformShowNotice(const char *caption, const char *text) {
  if (NoticeHandled(caption, text)) return;
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

}  // namespace quarn
