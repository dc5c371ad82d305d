// The frame-header walk over arbitrary bytes. The input is copied into a
// buffer of exactly its size, so a read past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "jpeg/frame_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  quarn::FindStartOfFrame(exact.get(), static_cast<int64_t>(size));
  return 0;
}
