// A test seam in the platform's file access: makes the n-th occurrence of
// one step fail as the operating system would report it, so that tests can
// show a failed write or read loses nothing. Off unless a test arms it.
#pragma once

namespace quarn {

enum class FileStep {
  Read,
  Write,
  Sync,
  Close,
  Rename,
  SyncFolder,  // the folder, after the rename
  Reserve,     // room for the new bytes before a file is written in place
};

// Arms the seam: the occurrence-th call of step from now on fails (1 is the
// next). 0 disarms it. One step is armed at a time.
void InjectFileFault(FileStep step, int occurrence);

// Called by the platform implementations before each step: true when this
// occurrence is to fail. Fires once, then disarms.
bool FileFaultFires(FileStep step);

// Where the platform writes a file's new content to an unnamed temporary
// first, makes it take the named fallback instead, as on a file system
// without unnamed files. Off unless a test sets it.
void UseNamedTemporaries(bool named);
bool NamedTemporariesInUse();

// Makes the platform skip putting files and folders on the disk, which
// costs far more than the rest of a small save. For fuzzing only: a still
// saved so may not survive a power loss.
void SkipDiskSyncs(bool skip);
bool DiskSyncsSkipped();

// The steps of a still's save with its sidecar (still_pair_write.h), for a
// test that stops the process after any of them: the hook, when set, is
// called as each step ends.
enum class PairStep {
  SidecarStaged,    // the new sidecar is on the disk, unnamed
  SidecarsRemoved,  // no sidecar name is left beside the old still
  StillWritten,     // the new still has its name
  SidecarNamed,     // the new sidecar has its name
};
using PairStepHook = void (*)(PairStep step);
void SetPairStepHook(PairStepHook hook);
void PassPairStep(PairStep step);

}  // namespace quarn
