// The platform layer on POSIX systems.
#include "platform/platform.h"

#include "platform/file_faults.h"
#include "platform/notice_handler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
  int fd = open(path, O_RDONLY | O_CLOEXEC);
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

// Writes through an existing non-regular target, as opening it for writing
// and truncating would.
FileWriteResult WriteInPlace(const char *path, const WriteChunk *chunks,
                             size_t count) {
  int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return FileWriteResult{FileWriteStatus::CannotCreate, errno};
  int error = WriteAll(fd, chunks, count);
  const int closeError = CloseChecked(fd);
  if (error == 0) error = closeError;
  return FileWriteResult{error == 0 ? FileWriteStatus::Written
                                 : FileWriteStatus::WriteFailed,
                      error};
}

// A name in the target's folder that no other writer uses at the same time.
std::string TemporaryNameFor(const std::string &target) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".qwtmp-%ld-%u",
                static_cast<long>(getpid()), counter.fetch_add(1));
  return target + suffix;
}

}  // namespace

FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                  size_t count) {
  // Follow a symbolic link to the still it names, so the link survives.
  std::string target(path);
  if (char *resolved = realpath(path, nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  struct stat st {};
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      return FileWriteResult{FileWriteStatus::CannotCreate, EISDIR};
    }
    return WriteInPlace(target.c_str(), chunks, count);
  }

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryNameFor(target);
    // 0666 less the umask, as a newly created still would get.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return FileWriteResult{FileWriteStatus::CannotCreate, errno};
    }
  }
  if (fd < 0) return FileWriteResult{FileWriteStatus::CannotCreate, EEXIST};

  int error = WriteAll(fd, chunks, count);
  if (error == 0 && exists && fchmod(fd, st.st_mode & 07777) != 0) {
    error = errno;  // a replaced still keeps its mode
  }
  const int closeError = CloseChecked(fd);
  if (error == 0) error = closeError;
  if (error == 0) {
    if (FileFaultFires(FileStep::Rename)) {
      error = EIO;
    } else if (rename(temporary.c_str(), target.c_str()) != 0) {
      error = errno;
    }
  }
  if (error == 0) return FileWriteResult{FileWriteStatus::Written, 0};
  unlink(temporary.c_str());
  return FileWriteResult{FileWriteStatus::WriteFailed, error};
}

void PlatformShowNotice(const char *caption, const char *text) {
  if (NoticeHandled(caption, text)) return;
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

}  // namespace quarn
