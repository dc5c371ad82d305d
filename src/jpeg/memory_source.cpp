#include "jpeg/memory_source.h"


namespace quarn {

namespace {

MemorySource &SourceOf(j_decompress_ptr cinfo) {
  return *reinterpret_cast<MemorySource *>(cinfo->src);
}

void InitSource(j_decompress_ptr) {}

// The marker that answers every request past the end. The codec only reads
// its input, so one constant serves every context.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Hands over the whole rest of the stream at once: the codec reads it in
// place, and its entropy decoder keeps to its fast path, which it leaves
// whenever fewer bytes are buffered than a worst-case MCU could take.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  MemorySource &src = SourceOf(cinfo);
  DecoderContext &context = DecoderOf(cinfo);
  if (context.InputLeft == 0) {
    // The codec reacts to the end as to a stream cut short: no suspension.
    src.pub.next_input_byte = kEndOfImage;
    src.pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  src.pub.next_input_byte = context.InputNext;
  src.pub.bytes_in_buffer = static_cast<size_t>(context.InputLeft);
  context.InputNext += context.InputLeft;
  context.InputLeft = 0;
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
    auto *src = static_cast<MemorySource *>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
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
