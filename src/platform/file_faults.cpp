/*
 * Holds the test switches as process-wide atomics, so one thread can set them while another writes
 * files. A fault is an armed step plus a countdown.
 */
#include "platform/file_faults.h"

#include <atomic>

namespace quarn {

namespace {
std::atomic<int> gArmedStep{0};
std::atomic<int> gCountdown{0};
std::atomic<bool> gNamedTemporaries{false};
std::atomic<bool> gDiskSyncsSkipped{false};
std::atomic<PairStepHook> gPairStepHook{nullptr};
}  // namespace

void UseNamedTemporaries(bool named) { gNamedTemporaries.store(named); }

bool NamedTemporariesInUse() { return gNamedTemporaries.load(); }

void SkipDiskSyncs(bool skip) { gDiskSyncsSkipped.store(skip); }

bool DiskSyncsSkipped() { return gDiskSyncsSkipped.load(); }

void SetPairStepHook(PairStepHook hook) { gPairStepHook.store(hook); }

void PassPairStep(PairStep step) {
  // Loaded once, so the pointer tested is the one called.
  if (const PairStepHook hook = gPairStepHook.load()) hook(step);
}

void InjectFileFault(FileStep step, int occurrence) {
  gArmedStep.store(static_cast<int>(step));
  gCountdown.store(occurrence);
}

bool FileFaultFires(FileStep step) {
  if (gCountdown.load(std::memory_order_relaxed) == 0 ||
      gArmedStep.load() != static_cast<int>(step)) {
    return false;
  }
  // Armed with 2, the first matching call takes 2 to 1 and passes; the second takes 1 to 0, fires
  // and disarms.
  return gCountdown.fetch_sub(1) == 1;
}

}  // namespace quarn
