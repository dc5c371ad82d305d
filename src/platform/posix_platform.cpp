// The platform layer on POSIX systems.
#include "platform/platform.h"

#include "platform/file_faults.h"
#include "platform/notice_handler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool PlatformOpenForReading(const char *path, ReadableFile &file) {
  // Without O_NONBLOCK, opening a pipe would wait for a writer forever. A
  // regular file reads the same with it set.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  file.handle = reinterpret_cast<void *>(static_cast<intptr_t>(fd) + 1);
  file.length = static_cast<int64_t>(st.st_size);
  return true;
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

namespace {

// The helpers below return 0 or the errno of the step that failed; a
// failure the test seam makes is reported as an I/O error.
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

// A close can report a write that failed late, as on a full or remote disk.
int CloseChecked(int fd) {
  bool failing = FileFaultFires(FileStep::Close);
  if (close(fd) != 0) return errno;
  return failing ? EIO : 0;
}

// fsync reports a write-back error that close may not, and the bytes are on
// the disk before the file takes the still's name.
int SyncChecked(int fd) {
  if (FileFaultFires(FileStep::Sync)) return EIO;
  return fsync(fd) == 0 ? 0 : errno;
}

FileWriteResult Written() { return FileWriteResult{FileWriteStatus::Written, 0}; }
FileWriteResult CannotCreate(int error) {
  return FileWriteResult{FileWriteStatus::CannotCreate, error};
}
FileWriteResult WriteFailed(int error) {
  return FileWriteResult{FileWriteStatus::WriteFailed, error};
}

// Writes over an existing device or regular file, as opening it for writing
// with truncation would. The open does not wait, and whatever it opened is
// checked again, so a pipe or a socket put in the target's place is refused.
FileWriteResult WriteInPlace(const std::string &target,
                                    const WriteChunk *chunks, size_t count) {
  int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return CannotCreate(errno);
  struct stat st {};
  int error = fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
    close(fd);
    return CannotCreate(ENXIO);
  }
  const int flags = error == 0 ? fcntl(fd, F_GETFL) : 0;
  if (error == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
  const bool regular = S_ISREG(st.st_mode);
  if (error == 0 && regular && ftruncate(fd, 0) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, chunks, count);
  if (error == 0 && regular) error = SyncChecked(fd);
  const int closeError = CloseChecked(fd);
  if (error == 0) error = closeError;
  return error == 0 ? Written() : WriteFailed(error);
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that opening path for writing would write: the end of a chain of
// symbolic links, or path itself. A link that names nothing yet gives the
// name it would create. Returns 0 or the error that opening would meet.
int ResolveTarget(const char *path, std::string &target) {
  if (char *resolved = realpath(path, nullptr)) {
    target = resolved;
    std::free(resolved);
    return 0;
  }
  if (errno != ENOENT) return errno;
  target = path;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit on a chain
    char link[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), link, sizeof link);
    if (n < 0) return errno == ENOENT || errno == EINVAL ? 0 : errno;
    if (static_cast<size_t>(n) == sizeof link) return ENAMETOOLONG;
    const std::string next(link, static_cast<size_t>(n));
    target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
  return ELOOP;
}

// The mode that creating a file with 0666 would give it under the process's
// umask. The kernel reports the umask without changing it; setting and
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

// The new content before it takes the still's name: a file in the target's
// folder that only the caller can read, unnamed while it is written where
// the file system can do that, so that a process killed meanwhile leaves
// nothing behind.
struct Temporary {
  int fd = -1;
  std::string name;  // empty while unnamed
};

// A hidden name of unpredictable letters, short enough for any folder.
constexpr char kTemporaryPrefix[] = "/.qwtmp-";

// Returns 0 or the error that creating a file in folder met.
int OpenTemporary(const std::string &folder, Temporary &temporary) {
#ifdef O_TMPFILE
  // An unnamed file is named later through /proc.
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (canName && !NamedTemporariesInUse()) {
    temporary.fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temporary.fd >= 0) return 0;
    // Any other error is the folder's, and a named file would meet it too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
#endif
  std::string name = folder + kTemporaryPrefix + "XXXXXX";
  temporary.fd = mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (temporary.fd < 0) return errno;
  temporary.name = name;
  return 0;
}

// Gives an unnamed temporary a name of its own in folder; 0 or the error.
int NameTemporary(const std::string &folder, Temporary &temporary) {
  if (!temporary.name.empty()) return 0;
  const std::string self = "/proc/self/fd/" + std::to_string(temporary.fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) return errno;
    char letters[17];
    std::snprintf(letters, sizeof letters, "%016llx", static_cast<unsigned long long>(bits));
    const std::string name = folder + kTemporaryPrefix + letters;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary.name = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Whether an error says that the folder does not let the caller add or
// replace names, as a folder without write permission or a sticky folder
// with another user's file does.
bool FolderRefuses(int error) { return error == EACCES || error == EPERM; }

// Writes the new content to a temporary in the target's folder, gives it
// its final mode, puts it on the disk and renames it over the target. When
// the folder refuses that but the existing target can be written, the
// target is written in place, as opening it for writing would.
FileWriteResult WriteByRenaming(const std::string &target,
                                       const struct stat *existing,
                                       const WriteChunk *chunks, size_t count) {
  const std::string folder = FolderOf(target);
  Temporary temporary;
  if (const int error = OpenTemporary(folder, temporary)) {
    if (existing != nullptr && FolderRefuses(error)) return WriteInPlace(target, chunks, count);
    return CannotCreate(error);
  }
  const mode_t mode = existing != nullptr ? existing->st_mode & 07777 : NewFileMode();
  int error = WriteAll(temporary.fd, chunks, count);
  if (error == 0 && fchmod(temporary.fd, mode) != 0) error = errno;
  if (error == 0) error = SyncChecked(temporary.fd);
  if (error == 0) error = NameTemporary(folder, temporary);
  const int closeError = CloseChecked(temporary.fd);
  if (error == 0) error = closeError;
  bool renameRefused = false;
  if (error == 0) {
    if (FileFaultFires(FileStep::Rename)) {
      error = EIO;
    } else if (rename(temporary.name.c_str(), target.c_str()) != 0) {
      error = errno;
      renameRefused = FolderRefuses(error);
    }
  }
  if (error == 0) return Written();
  if (!temporary.name.empty()) unlink(temporary.name.c_str());
  if (existing != nullptr && renameRefused) return WriteInPlace(target, chunks, count);
  return WriteFailed(error);
}

}  // namespace

FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                  size_t count) {
  std::string target;
  if (const int error = ResolveTarget(path, target)) return CannotCreate(error);
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return CannotCreate(errno);
    return WriteByRenaming(target, nullptr, chunks, count);
  }
  if (S_ISREG(st.st_mode)) {
    // Opening for writing refuses a file that the caller may not write; a
    // rename would replace it all the same.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return CannotCreate(errno);
    }
    return WriteByRenaming(target, &st, chunks, count);
  }
  // A device is written as it is; a pipe without a reader would never take
  // the bytes, and neither it nor a socket is a still.
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return WriteInPlace(target, chunks, count);
  return CannotCreate(S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
}

void PlatformShowNotice(const char *caption, const char *text) {
  if (NoticeHandled(caption, text)) return;
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

}  // namespace quarn
