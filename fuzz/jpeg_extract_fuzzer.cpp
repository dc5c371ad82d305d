// Arbitrary bytes as a JPEG still: the reader and the seal check must refuse
// or judge them within the codec's bounds, never crash, hang or run away
// with memory.
#include <cstddef>
#include <cstdint>

#include "fuzz_module.h"
#include "jpeg/jpeg_extract.h"
#include "seal/jpeg_seal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quarn::fuzz::SilenceNotices();
  quarn::WatermarkModule &module = quarn::fuzz::FuzzModule();
  quarn::Extraction found =
      quarn::ExtractJpegFromMemory(module, data, static_cast<int64_t>(size));
  // A null result always says tamper 1; a returned logo says tamper 0 only
  // when the still is intact.
  const bool intact = found.status == quarn::ExtractStatus::Intact;
  if (found.bits == nullptr ? found.tamper != 1 : found.tamper != (intact ? 0 : 1)) {
    __builtin_trap();
  }
  if (found.bits != nullptr) {
    for (int i = 0; i < quarn::kLogoBitCount; ++i) {
      if (found.bits[i] > 1) __builtin_trap();
    }
  }
  // The module trusts no key, so no seal can be valid.
  if (quarn::CheckJpegSeal(module.Seal, data, size).state == quarn::SealState::Valid) {
    __builtin_trap();
  }
  return 0;
}
