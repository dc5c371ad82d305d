// What an encoder's destination tells a caller that reads the stream while
// the codec writes it.
#pragma once

#include <cstdint>

namespace quarn {

// Told of the stream in order as the destination delivers it, so that a
// caller may read it beside the codec (a digest on a thread of its own).
// Both are called on the codec's thread and return: the codec may jump
// out only between them.
struct StreamWatch {
  // The first total bytes at stream are final: deliveries only append.
  void (*delivered)(void *context, const uint8_t *stream, int32_t total);
  // The stream is about to move (its buffer grows): returns once the
  // watcher has stopped reading it, and it reads none of it until
  // delivered says where it went.
  void (*moving)(void *context);
  void *context;
};

}  // namespace quarn
