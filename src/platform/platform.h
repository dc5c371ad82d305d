// What the library needs of the operating system: its own folder, files read
// and written byte for byte, and a modal notice. One implementation per
// platform; nothing outside src/platform/ knows which one is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn {

// The folder holding the loaded library file, with symbolic links resolved,
// or an empty string when it cannot be had in full.
std::string PlatformLibraryFolder();

// folder + separator + name, with no doubled separator.
std::string PlatformJoinPath(const std::string &folder, const char *name);

// A file opened for reading. Only regular files open, without waiting: a
// folder, a device or a pipe is refused, so a length is always a real
// length.
struct ReadableFile {
  void *handle = nullptr;
  int64_t length = 0;
};

bool PlatformOpenForReading(const char *path, ReadableFile &file);
// Reads exactly n bytes at offset; false on any error or a short read.
bool PlatformReadAt(ReadableFile &file, int64_t offset, void *destination,
                    size_t n);
void PlatformClose(ReadableFile &file);

// How opening a file that must not be a link ended.
enum class UnlinkedOpen {
  Opened,
  Missing,  // nothing has that name
  Refused,  // a link, a file that is not regular, or one that cannot be opened
};

// Opens path as PlatformOpenForReading does, but refuses a symbolic link
// (on Windows a reparse point) at the name itself, so that a name planted
// beside a still cannot send the reader to another file.
UnlinkedOpen PlatformOpenUnlinked(const char *path, ReadableFile &file);

struct WriteChunk {
  const void *data;
  size_t size;
};

// Writes the chunks, one after the other, as the complete new content of
// path, and succeeds where opening path for writing ("wb") would. Symbolic
// links are followed by the system, under its own rules for links in
// shared folders. A regular file (or a new one) is written to a private
// temporary file in the same folder, put on the disk and renamed over it,
// and the folder is then put on the disk, so that a failure or a power loss
// leaves the old file or the new one and no partial file behind; it keeps
// the replaced file's permissions. A device is written in place; a folder,
// a pipe or a socket is refused without waiting. A file of several hard
// links is written in place, so that every name sees the new still. Where
// the folder refuses the temporary or the rename, a target that the caller
// may write is written in place, after room for the new bytes is reserved,
// so that a full disk leaves the old file as it was; in a shared folder
// whose names only their owners may replace (a sticky one, such as /tmp),
// another user's file is refused instead (ForeignTarget): the still would
// stay theirs. Every write, the flush and the close are checked; when only
// putting the folder on the disk fails, the new still has its name but the
// result is WriteFailed.
enum class FileWriteStatus { Written, CannotCreate, WriteFailed, ForeignTarget };
struct FileWriteResult {
  FileWriteStatus status;
  int systemError;  // the system's code for the failed step (errno, or
                    // GetLastError on Windows); 0 when written
};
FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                  size_t count);

// A step that must come between the new content being on the disk and its
// replacing the target, as removing the sidecars of the still it replaces:
// run once the temporary is complete, just before the rename (or, for a
// target written in place, before its first byte changes), and not at all
// when the write fails before. A result other than Written abandons the
// write, the target as it was, and is returned.
struct BeforeReplace {
  FileWriteResult (*run)(void *context);
  void *context;
};
FileWriteResult PlatformWriteFile(const char *path, const WriteChunk *chunks,
                                  size_t count, const BeforeReplace *before);

// Shows a notice: through the handler when one is set, else the platform's
// own way (on Windows a modal box with one OK button, which returns when it
// is dismissed; elsewhere a line "caption: text" on standard error).
void PlatformShowNotice(const char *caption, const char *text);

using NoticeHandler = void (*)(const char *caption, const char *text,
                               void *context);
// Routes notices to handler; null restores the platform's own way.
void PlatformSetNoticeHandler(NoticeHandler handler, void *context);

}  // namespace quarn
