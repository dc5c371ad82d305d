#include "jpeg/memory_source.h"

#include <cstring>

#include "jpeg/memory_destination.h"

namespace quarn {

namespace {

MemorySource &SourceOf(j_decompress_ptr cinfo) {
  return *reinterpret_cast<MemorySource *>(cinfo->src);
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  MemorySource &src = SourceOf(cinfo);
  DecoderContext &context = DecoderOf(cinfo);
  src.pub.next_input_byte = src.staging;
  if (context.InputLeft == 0) {
    // The codec reacts to the end as to a stream cut short: no suspension.
    src.staging[0] = 0xFF;
    src.staging[1] = JPEG_EOI;
    src.pub.bytes_in_buffer = 2;
    return TRUE;
  }
  const int32_t n =
      context.InputLeft < kStagingBytes ? context.InputLeft : kStagingBytes;
  std::memcpy(src.staging, context.InputNext, static_cast<size_t>(n));
  context.InputNext += n;
  context.InputLeft -= n;
  src.pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  MemorySource &src = SourceOf(cinfo);
  auto left = static_cast<size_t>(count);
  while (left > src.pub.bytes_in_buffer) {
    left -= src.pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src.pub.next_input_byte += left;
  src.pub.bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void AttachMemorySource(DecoderContext &context) {
  j_decompress_ptr cinfo = &context.codec;
  if (cinfo->src == nullptr) {
    auto common = reinterpret_cast<j_common_ptr>(cinfo);
    auto *src = static_cast<MemorySource *>((*cinfo->mem->alloc_small)(
        common, JPOOL_PERMANENT, sizeof(MemorySource)));
    src->staging = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, kStagingBytes));
    cinfo->src = &src->pub;
  }
  MemorySource &src = SourceOf(cinfo);
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.next_input_byte = nullptr;
  src.pub.bytes_in_buffer = 0;
}

}  // namespace quarn
