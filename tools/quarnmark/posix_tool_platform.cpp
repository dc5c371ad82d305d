// The tool's own needs of a POSIX system.
#include <sys/stat.h>

#include "tool_platform.h"

namespace quarnmark {

void PlatformBinaryStandardInput() {}

bool PlatformOpenToOthers(const std::string &path, unsigned &mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  mode = static_cast<unsigned>(st.st_mode & 07777);
  return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

}  // namespace quarnmark
