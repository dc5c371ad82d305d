// A program's needs of a POSIX system.
#include "platform/program_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quarn {

namespace {

bool IsProgram(const std::filesystem::path &candidate) {
  using std::filesystem::perms;
  std::error_code failure;
  // Follows symbolic links, so a link to a program counts; the error_code form makes an
  // unreachable candidate a non-match instead of an exception.
  auto status = std::filesystem::status(candidate, failure);
  return !failure && std::filesystem::is_regular_file(status) &&
         (status.permissions() & (perms::owner_exec | perms::group_exec |
                                  perms::others_exec)) != perms::none;
}

}  // namespace

// argv[0] when it holds a folder, else the first program of that name along
// PATH, as the shell found it.
std::string PlatformProgramFile(const std::string &invokedAs) {
  if (invokedAs.find('/') != std::string::npos) return invokedAs;
  const char *path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  // The bound is <= so that an empty last entry is tried too: "/bin:" gives "/bin", then at start
  // 5 an empty entry, searched as the current folder.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : folder) / invokedAs;
    if (IsProgram(candidate)) return candidate.string();
    start = end + 1;
  }
  return {};
}

bool PlatformIsTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

bool PlatformWriteNewFile(const std::string &path, const void *bytes, size_t size,
                          bool ownerOnly, std::string &error) {
  const mode_t mode = ownerOnly ? 0600 : 0644;
  // O_EXCL fails on a name that exists, even a dangling link, so the unlink below removes only a
  // file that this call created.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // The mode is the one asked for, whatever the umask.
  bool ok = fchmod(fd, mode) == 0 &&
            write(fd, bytes, size) == static_cast<ssize_t>(size) && fsync(fd) == 0;
  // Saved here because close and unlink may overwrite errno.
  int failure = errno;
  // A close error counts only when the earlier steps succeeded, so the first failure is the one
  // reported.
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    unlink(path.c_str());
    error = std::strerror(failure);
  }
  return ok;
}

void PlatformBinaryStandardInput() {}

void PlatformWidenInputPipe(std::FILE *input, size_t bytes) {
#ifdef F_SETPIPE_SZ
  struct stat st {};
  const int fd = fileno(input);
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    // Linux caps unprivileged requests at /proc/sys/fs/pipe-max-size; a
    // refusal leaves the pipe as it was.
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
  }
#else
  (void)input;
  (void)bytes;
#endif
}

bool PlatformOpenToOthers(const std::string &path, unsigned &mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  mode = static_cast<unsigned>(st.st_mode & 07777);
  return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

}  // namespace quarn
