/*
 * Gathers the codec's output in a fixed staging block and appends it to a growing buffer. Three
 * callbacks do the work: one takes the block when compression starts, one empties it whenever it
 * fills, and one delivers the remainder at the end. OutputTotal is both the stream's length and
 * the next write position; nothing here resets it, so it must be zero before a new stream starts.
 */
#include "jpeg/memory_destination.h"

#include <algorithm>
#include <cstring>

#include "jpeg/jpeg_trailer.h"

namespace quarn {

namespace {

// The cast holds because pub is the record's first member.
MemoryDestination &DestinationOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<MemoryDestination *>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
  MemoryDestination &dest = DestinationOf(cinfo);
  dest.staging = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kStagingBytes));
  dest.pub.next_output_byte = dest.staging;
  dest.pub.free_in_buffer = kStagingBytes;
}

// Appends n staged bytes to the output, growing it first when the bytes and
// the trailer after them would not fit.
void DeliverStaged(j_compress_ptr cinfo, int32_t n) {
  MemoryDestination &dest = DestinationOf(cinfo);
  EncoderContext &context = EncoderOf(cinfo);
  ByteBuffer &output = *dest.output;
  const int64_t needed =
      int64_t{context.OutputTotal} + n + kJpegTrailerBytes;
  if (needed > output.capacity) {
    // The sums are 64-bit so that doubling cannot overflow. From capacity 10000, a need of 10500
    // grows to 20000 and one of 30000 to 30000; only a need beyond INT32_MAX exceeds the capped
    // size.
    const int64_t grown =
        std::min<int64_t>(std::max<int64_t>(needed, 2 * int64_t{output.capacity}),
                          INT32_MAX);
    if (needed > grown ||
        !GrowBufferKeeping(output, static_cast<int32_t>(grown),
                           context.OutputTotal)) {
      // Does not return, so the copy below never runs without room.
      ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
  }
  std::memcpy(output.data + context.OutputTotal, dest.staging,
              static_cast<size_t>(n));
  context.OutputTotal += n;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  // The codec's contract: the whole buffer is full, whatever
  // next_output_byte says.
  DeliverStaged(cinfo, kStagingBytes);
  MemoryDestination &dest = DestinationOf(cinfo);
  dest.pub.next_output_byte = dest.staging;
  dest.pub.free_in_buffer = kStagingBytes;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  // With 4000 bytes free, 96 are still staged.
  const auto n =
      kStagingBytes - static_cast<int32_t>(DestinationOf(cinfo).pub.free_in_buffer);
  if (n != 0) DeliverStaged(cinfo, n);
}

}  // namespace

void AttachMemoryDestination(EncoderContext &context, ByteBuffer &output) {
  j_compress_ptr cinfo = &context.codec;
  if (cinfo->dest == nullptr) {
    cinfo->dest = static_cast<jpeg_destination_mgr *>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT,
        sizeof(MemoryDestination)));
  }
  MemoryDestination &dest = DestinationOf(cinfo);
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = EmptyOutputBuffer;
  dest.pub.term_destination = TermDestination;
  dest.output = &output;
  dest.staging = nullptr;
}

}  // namespace quarn
