#include "seal/jpeg_manifest_store.h"

#include <algorithm>
#include <cstring>

#include "seal/jpeg_manifest.h"
#include "seal/jumbf_writer.h"

namespace quarn {

namespace {

constexpr int kStartOfScan = 0xDA;
constexpr int kEndOfImage = 0xD9;
// "JP", the box instance and the sequence number, before the box header.
constexpr size_t kPacketHeadBytes = 8;

struct Segment {
  uint16_t instance;
  uint32_t sequence;
  const uint8_t *box;  // the box header the segment repeats
  size_t boxHeaderBytes;
  const uint8_t *run;  // its run of the box's content
  size_t runBytes;
  size_t start, end;   // the segment in the still, marker included
};

uint32_t BigEndian32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Calls visit for each APP11 segment of JPEG XT boxes before the first
// scan. A marker whose length overruns the still ends the walk: what lies
// there is no segment, and the data hash answers for it.
template <class Visit>
void WalkBoxSegments(const uint8_t *still, size_t length, Visit visit) {
  if (length < 2 || still[0] != 0xFF || still[1] != 0xD8) return;
  size_t at = 2;
  while (at + 2 <= length && still[at] == 0xFF) {
    const int marker = still[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == kStartOfScan || marker == kEndOfImage) return;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (at + 4 > length) return;
    const size_t segmentBytes = size_t{still[at + 2]} << 8 | still[at + 3];
    if (segmentBytes < 2 || at + 2 + segmentBytes > length) return;
    const uint8_t *data = still + at + 4;
    const size_t dataBytes = segmentBytes - 2;
    if (marker == kJpegManifestMarker && dataBytes >= kPacketHeadBytes + kBoxHeaderBytes &&
        data[0] == 'J' && data[1] == 'P') {
      Segment segment{};
      segment.instance = uint16_t(data[2] << 8 | data[3]);
      segment.sequence = BigEndian32(data + 4);
      segment.box = data + kPacketHeadBytes;
      const bool extended = BigEndian32(segment.box) == 1;
      segment.boxHeaderBytes = extended ? kBoxHeaderBytes + 8 : kBoxHeaderBytes;
      if (dataBytes >= kPacketHeadBytes + segment.boxHeaderBytes) {
        segment.run = segment.box + segment.boxHeaderBytes;
        segment.runBytes = dataBytes - kPacketHeadBytes - segment.boxHeaderBytes;
        segment.start = at;
        segment.end = at + 2 + segmentBytes;
        visit(segment);
      }
    }
    at += 2 + segmentBytes;
  }
}

uint64_t DeclaredBoxBytes(const Segment &segment) {
  uint64_t n = BigEndian32(segment.box);
  if (n == 1) {
    n = 0;
    for (int i = 0; i < 8; ++i) n = n << 8 | segment.box[kBoxHeaderBytes + i];
  }
  return n;
}

// Whether the instance's first segment opens a C2PA store: a superbox
// whose description box gives the store's content type.
bool OpensManifestStore(const Segment &first) {
  constexpr size_t kTypeAt = kBoxHeaderBytes;  // after the jumd's header
  return first.sequence == 1 && std::memcmp(first.box + 4, "jumb", 4) == 0 &&
         first.runBytes >= kTypeAt + kJumbfUuidBytes &&
         std::memcmp(first.run + 4, "jumd", 4) == 0 &&
         std::memcmp(first.run + kTypeAt, kManifestStoreType, kJumbfUuidBytes) == 0;
}

// Checks the instance's segments, in sequence order from 1 with none
// missing or repeated, each repeating the first's box header, their runs
// filling the box exactly.
bool InstanceIsWhole(const Segment *segments, size_t count) {
  const Segment &first = segments[0];
  uint64_t total = first.boxHeaderBytes;
  for (size_t i = 0; i < count; ++i) {
    const Segment &segment = segments[i];
    if (segment.sequence != i + 1 || segment.boxHeaderBytes != first.boxHeaderBytes ||
        std::memcmp(segment.box, first.box, first.boxHeaderBytes) != 0) {
      return false;
    }
    total += segment.runBytes;
  }
  return total == DeclaredBoxBytes(first);
}

StoreSearch Join(const Segment *segments, size_t count, JpegManifestStore &found) {
  const Segment &first = segments[0];
  const size_t bytes = size_t(DeclaredBoxBytes(first));
  found.store = static_cast<uint8_t *>(AllocateBytes(bytes));
  if (found.store == nullptr) return StoreSearch::NoMemory;
  std::memcpy(found.store, first.box, first.boxHeaderBytes);
  size_t at = first.boxHeaderBytes;
  found.segmentsStart = first.start;
  found.segmentsEnd = first.end;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(found.store + at, segments[i].run, segments[i].runBytes);
    at += segments[i].runBytes;
    found.segmentsStart = std::min(found.segmentsStart, segments[i].start);
    found.segmentsEnd = std::max(found.segmentsEnd, segments[i].end);
  }
  found.bytes = bytes;
  return StoreSearch::Found;
}

}  // namespace

StoreSearch FindJpegManifestStore(const uint8_t *still, size_t length,
                                  JpegManifestStore &found) {
  size_t count = 0;
  WalkBoxSegments(still, length, [&](const Segment &) { ++count; });
  if (count == 0) return StoreSearch::Absent;
  // Each segment took at least its own header's bytes of the still, so the
  // list is bounded by the still's size.
  auto *segments = static_cast<Segment *>(AllocateBytes(count * sizeof(Segment)));
  if (segments == nullptr) return StoreSearch::NoMemory;
  size_t n = 0;
  WalkBoxSegments(still, length, [&](const Segment &segment) { segments[n++] = segment; });
  std::sort(segments, segments + count, [](const Segment &a, const Segment &b) {
    return a.instance != b.instance ? a.instance < b.instance : a.sequence < b.sequence;
  });
  StoreSearch result = StoreSearch::Absent;
  size_t storeAt = 0;
  size_t storeCount = 0;
  for (size_t from = 0; from < count && result != StoreSearch::Malformed;) {
    size_t to = from + 1;
    while (to < count && segments[to].instance == segments[from].instance) ++to;
    if (OpensManifestStore(segments[from])) {
      const bool first = result == StoreSearch::Absent;
      result = first && InstanceIsWhole(segments + from, to - from) ? StoreSearch::Found
                                                                    : StoreSearch::Malformed;
      storeAt = from;
      storeCount = to - from;
    }
    from = to;
  }
  if (result == StoreSearch::Found) result = Join(segments + storeAt, storeCount, found);
  ReleaseBytes(segments);
  return result;
}

}  // namespace quarn
