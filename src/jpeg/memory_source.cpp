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

// Hands the stream over in place, kSourcePieceBytes at a time.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  MemorySource &src = SourceOf(cinfo);
  DecoderContext &context = DecoderOf(cinfo);
  if (context.InputLeft == 0) {
    // As from the codec's own sources: an empty stream is an error, one
    // that ended early a warning, and the marker then ends what was cut.
    if (src.pub.next_input_byte == nullptr) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src.pub.next_input_byte = kEndOfImage;
    src.pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  const int32_t n =
      context.InputLeft < kSourcePieceBytes ? context.InputLeft : kSourcePieceBytes;
  src.pub.next_input_byte = context.InputNext;
  src.pub.bytes_in_buffer = static_cast<size_t>(n);
  context.InputNext += n;
  context.InputLeft -= n;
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
