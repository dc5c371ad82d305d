// The steps of a safe write on POSIX systems, shared by the still's write
// (posix_platform.cpp) and the pair of a still and its sidecar
// (posix_still_pair_write.cpp). Each returns 0 or the errno of the step
// that failed; a failure the test seam makes is reported as an I/O error.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"

namespace quarn {

int WriteAll(int fd, const WriteChunk *chunks, size_t count);

// A close can report a write that failed late, as on a full or remote disk.
int CloseChecked(int fd);

// fsync reports a write-back error that close may not, and the bytes are on
// the disk before the file takes the still's name.
int SyncChecked(int fd);

// The folder a still is written in, open so that every name in it is
// looked up by the kernel relative to it, and it can be put on the disk
// after a rename.
struct Folder {
  int fd = -1;
  bool sticky = false;    // only a name's owner may remove or replace it
  bool syncable = false;  // opened for reading, which fsync needs
  Folder() = default;
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
  ~Folder() {
    if (fd >= 0) close(fd);
  }
};

// Opens the folder of path and gives the last name in it. The kernel
// follows links in the folder's part of the path, under its own rules. A
// folder that the caller may search but not list still serves, without
// being synced.
int OpenFolderOf(const char *path, Folder &folder, std::string &name);

// After a rename the folder's new entry reaches the disk only with the
// folder itself; without it a power loss may bring back the old still, or
// no file at all. A file system that cannot sync a folder says EINVAL.
int SyncFolder(const Folder &folder);

// The mode that creating a file with 0666 would give it under the process's
// umask.
mode_t NewFileMode();

// The new content before it takes its name: a file in the target's folder
// that only the caller can read, unnamed while it is written where the file
// system can do that, so that a process killed meanwhile leaves nothing
// behind.
struct Temporary {
  int fd = -1;
  std::string name;  // empty while unnamed
};

// Returns 0 or the error that creating a file in folder met.
int OpenTemporary(const Folder &folder, Temporary &temporary);

// Gives an unnamed temporary a hidden name of its own in folder; 0 or the
// error.
int NameTemporary(const Folder &folder, Temporary &temporary);

}  // namespace quarn
