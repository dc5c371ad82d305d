// Arbitrary bytes as a BMP still: the reader must refuse or judge them,
// never read outside them.
#include <cstddef>
#include <cstdint>

#include "bmp/bmp_extract.h"
#include "fuzz_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quarn::WatermarkModule &module = quarn::fuzz::FuzzModule();
  quarn::Extraction found =
      quarn::ExtractBmpFromMemory(module, data, static_cast<int64_t>(size));
  if (found.bits != nullptr) {
    for (int i = 0; i < quarn::kLogoBitCount; ++i) {
      if (found.bits[i] > 1) __builtin_trap();
    }
  }
  return 0;
}
