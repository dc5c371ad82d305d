// A test seam in the codec's memory manager: makes the k-th pooled request
// of the codec fail as the codec's own manager fails on an exhausted heap
// ("Insufficient memory"), so that tests reach every out-of-memory exit of
// a compression or decompression. Off unless a test arms it; when off it
// costs one load per context.
#pragma once

#include "jpeg/codec_headers.h"

namespace quarn {

// Arms the seam: the k-th codec allocation from now on fails (1 is the
// next), counted over every context created while it is armed. 0 disarms
// it. Returns the count that was still left of the previous arming: 0 when
// that fault fired or nothing was armed.
long FailCodecAllocationNumber(long k);

// Called right after each context is created. When the seam is armed, the
// context's allocation methods are wrapped so that they count the requests.
void WatchCodecAllocations(j_common_ptr cinfo);

}  // namespace quarn
