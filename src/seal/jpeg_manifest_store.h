// The manifest store a JPEG still carries, read back from its APP11
// segments (JPEG XT boxes): each segment of a box instance holds "JP", the
// instance, its sequence number from 1, the box's header again and the
// next run of its content; the segments of one instance may come in any
// order, and other instances are other boxes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/module_memory.h"

namespace quarn {

enum class StoreSearch {
  Absent,     // no APP11 segment holds a C2PA manifest store
  Found,
  Malformed,  // a store's segments are missing, repeated, disagree or
              // overrun their box; or two instances hold a store
  NoMemory,
};

struct JpegManifestStore {
  uint8_t *store = nullptr;  // the store box, joined (AllocateBytes)
  size_t bytes = 0;
  // Where the store's segments lie in the still, markers included, from the
  // first to the end of the last: what a data hash must leave out.
  size_t segmentsStart = 0;
  size_t segmentsEnd = 0;
  JpegManifestStore() = default;
  JpegManifestStore(const JpegManifestStore &) = delete;
  JpegManifestStore &operator=(const JpegManifestStore &) = delete;
  ~JpegManifestStore() { ReleaseBytes(store); }
};

// Reads the segments before the first scan of the still in still[0..length)
// and joins the instance whose box is a C2PA manifest store into found.
StoreSearch FindJpegManifestStore(const uint8_t *still, size_t length,
                                  JpegManifestStore &found);

}  // namespace quarn
