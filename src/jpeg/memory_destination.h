// Collects the compressed stream into a module buffer through a 4096-byte
// staging buffer, growing the buffer as the stream is produced.
#pragma once

#include "jpeg/encoder_context.h"

namespace quarn {

constexpr int32_t kStagingBytes = 4096;

// The codec's destination record with our members after it.
struct MemoryDestination {
  jpeg_destination_mgr pub;
  ByteBuffer *output;  // stream byte n lands at output->data + n
  JOCTET *staging;     // from the image pool, taken when compression starts
};

// Installs the destination; called once, right after the context is
// created. Every copy into output keeps room for the trailer after the
// stream; when the room is missing, output grows to at least twice its
// capacity keeping its contents, or the codec's out-of-memory error ends the
// compression.
void AttachMemoryDestination(EncoderContext &context, ByteBuffer &output);

}  // namespace quarn
