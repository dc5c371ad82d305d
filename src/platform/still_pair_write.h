// A still written together with the sidecar that seals it, so that no
// moment of the save, nor a failure or a kill at that moment, leaves a
// still beside a sidecar that is not its own.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace quarn {

// The sidecars a still may have: every name that a reader takes for the
// still's sidecar, each in the still's own folder, and which of them gets
// new content (written == count: none does, the still is unsealed).
struct StillSidecars {
  const char *const *paths;
  size_t count;
  size_t written;
  // Gives the new sidecar's content, asked for only once the still's new
  // content is on the disk, so that the caller may make it meanwhile. False
  // abandons the save, the old still and its sidecars as they were; the
  // call then returns CannotCreate with no system error.
  bool (*content)(void *context, WriteChunk &chunk);
  void *context;
};

// Writes the still at stillPath as PlatformWriteFile does, and its sidecars
// with it. Once the still's new content is on the disk (in its temporary,
// or for a still written in place before its first byte changes):
//   1. the new sidecar is written to a private temporary in the folder;
//   2. every sidecar name is removed: a link is removed itself, so that its
//      target stays untouched, and a folder at a sidecar's name refuses
//      the save before anything changed;
//   3. the still takes its name;
//   4. the new sidecar takes its name, which it never replaces: a name that
//      something took meanwhile is left to it, and the call fails.
// Each step is on the disk before the next begins. A kill between them
// leaves the old still with its old sidecars, the old still with none, or
// the new still with none or with its own: a still read without a sidecar
// is unsealed, never altered. A failure before step 2 (the still's own
// write, the sidecar's) leaves the old still and its sidecars as they were
// (a removal that fails after another succeeded leaves the old still
// unsealed); of step 3, the old still without a sidecar; of step 4, the new
// still without one. The sidecar gets the mode a new file gets.
FileWriteResult PlatformWriteStillPair(const char *stillPath, const WriteChunk *chunks,
                                       size_t count, const StillSidecars &sidecars);

}  // namespace quarn
