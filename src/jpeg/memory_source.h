// Feeds the codec from a stream in memory, in place and in pieces small
// enough to keep its Huffman decoder on the careful path; once the stream is
// used up, every request gets a premature-end warning and an EOI marker (an
// empty stream is a fatal error).
#pragma once

#include "jpeg/decoder_context.h"

namespace quarn {

// The codec's source record, from the permanent pool.
struct MemorySource {
  jpeg_source_mgr pub;
};

// Installs the source; called once, right after the context is created and
// before jpeg_read_header. The stream is read from InputNext / InputLeft and
// never written.
void AttachMemorySource(DecoderContext &context);

}  // namespace quarn
