// Feeds the codec from a stream in memory, in place and in pieces small
// enough to keep its Huffman decoder on the careful path; once the stream is
// used up, every request gets a premature-end warning and an EOI marker (an
// empty stream is a fatal error).
#pragma once

#include "jpeg/decoder_context.h"

namespace quarn {

// The most the source hands over at once. The Huffman decoder takes its fast
// path only while 512 bytes per block of the MCU are buffered, and that path
// turns an invalid code into a zero symbol without a word; with fewer bytes
// it keeps to its careful path, which warns about every bad code, every
// early end and every marker inside the data.
constexpr int32_t kSourcePieceBytes = 511;

// The codec's source record, from the permanent pool.
struct MemorySource {
  jpeg_source_mgr pub;
};

// Installs the source; called once, right after the context is created and
// before jpeg_read_header. The stream is read from InputNext / InputLeft and
// never written.
void AttachMemorySource(DecoderContext &context);

}  // namespace quarn
