// The tool's own needs of a POSIX system.
#include <fcntl.h>
#include <sys/stat.h>

#include "tool_platform.h"

namespace quarnmark {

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

}  // namespace quarnmark
