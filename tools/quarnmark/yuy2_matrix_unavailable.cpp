// A build without libyuv (the Windows tool) has no matrix conversion.
#include "tool_error.h"
#include "yuy2_matrix.h"

namespace quarnmark {

std::vector<uint8_t> ConvertYuy2WithMatrix(const uint8_t *, int, int, Yuy2Matrix) {
  throw UsageError("--matrix needs a quarnmark built with libyuv");
}

}  // namespace quarnmark
