#include "verdict/stream_layout.h"

#include <cstdio>
#include <cstring>

#include "jpeg/codec_headers.h"
#include "jpeg/standard_tables.h"
#include "seal/jpeg_manifest.h"
#include "seal/jpeg_seal.h"
#include "seal/seal_record.h"

namespace quarn {

namespace {

constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kRestartInterval = 0xDD;

struct Segment {
  uint8_t marker;
  const uint8_t *body;  // after the two length bytes
  int32_t size;         // of the body
};

// The segment at pos, with no stray or fill bytes before its marker.
bool ReadSegment(const uint8_t *stream, int32_t length, int32_t &pos,
                 Segment &segment) {
  if (length - pos < 4 || stream[pos] != 0xFF) return false;
  const int32_t n = stream[pos + 2] << 8 | stream[pos + 3];
  if (n < 2 || n > length - pos - 2) return false;
  segment = {stream[pos + 1], stream + pos + 4, n - 2};
  pos += 2 + n;
  return true;
}

// The 8-bit quantization tables 0 and 1 of the stream's DQT segments before
// its scan, in natural order.
struct StreamTables {
  uint16_t table[2][DCTSIZE2];
  bool present[2];
};

void ReadQuantizationTables(const uint8_t *stream, int32_t length,
                            StreamTables &found) {
  found = {};
  Segment segment;
  for (int32_t pos = 2; ReadSegment(stream, length, pos, segment) &&
                        segment.marker != kStartOfScan;) {
    if (segment.marker != 0xDB) continue;
    for (int32_t at = 0; segment.size - at >= 1 + DCTSIZE2;) {
      const uint8_t id = segment.body[at];
      if (id >> 4 != 0) break;  // 16-bit entries: never one of ours
      if (id < 2) {
        found.present[id] = true;
        for (int k = 0; k < DCTSIZE2; ++k) {
          found.table[id][jpeg_natural_order[k]] = segment.body[at + 1 + k];
        }
      }
      at += 1 + DCTSIZE2;
    }
  }
}

bool BodyIs(const Segment &segment, const uint8_t *bytes, int32_t size) {
  return segment.size == size && std::memcmp(segment.body, bytes, size) == 0;
}

bool IsOurJfifHeader(const Segment &segment, const StandardTables &) {
  // Version 1.01, no density unit, density 1 x 1, no thumbnail.
  static constexpr uint8_t kJfif[] = {'J', 'F', 'I', 'F', 0, 1, 1,
                                      0,   0,   1,   0,   1, 0, 0};
  return BodyIs(segment, kJfif, sizeof kJfif);
}

bool IsQuantizationTable(const Segment &segment, int id,
                         const uint16_t *natural) {
  if (segment.size != 1 + DCTSIZE2 || segment.body[0] != id) return false;
  for (int k = 0; k < DCTSIZE2; ++k) {
    if (segment.body[1 + k] != natural[jpeg_natural_order[k]]) return false;
  }
  return true;
}

bool IsHuffmanTable(const Segment &segment, uint8_t classAndId,
                    const HuffmanTable &table) {
  return segment.size == 1 + 16 + table.valueCount &&
         segment.body[0] == classAndId &&
         std::memcmp(segment.body + 1, table.counts, 16) == 0 &&
         std::memcmp(segment.body + 17, table.values, table.valueCount) == 0;
}

bool IsOurFrameHeader(const Segment &segment, const StandardTables &) {
  // 8-bit samples, any size, Y sampled 2x2 on table 0, Cb and Cr 1x1 on 1.
  static constexpr uint8_t kComponents[] = {3,    1, 0x22, 0,    2,
                                            0x11, 1, 3,    0x11, 1};
  return segment.size == 5 + static_cast<int32_t>(sizeof kComponents) &&
         segment.body[0] == 8 && (segment.body[1] | segment.body[2]) != 0 &&
         (segment.body[3] | segment.body[4]) != 0 &&
         std::memcmp(segment.body + 5, kComponents, sizeof kComponents) == 0;
}

// A seal record in its place; whether it holds is the seal check's to say.
bool IsSealSegment(const Segment &segment, const StandardTables &) {
  return segment.size == kSealRecordBytes &&
         std::memcmp(segment.body, kSealIdentifier, kSealIdentifierBytes) == 0;
}

// A run of the manifest store's segments; what the manifest says is the
// manifest check's to judge.
bool IsManifestSegment(const Segment &segment, const StandardTables &) {
  return IsManifestSegmentData(segment.body, size_t(segment.size));
}

bool IsOurScanHeader(const Segment &segment, const StandardTables &) {
  // Y on DC/AC tables 0, Cb and Cr on 1, the whole spectrum in one pass.
  static constexpr uint8_t kScan[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  return BodyIs(segment, kScan, sizeof kScan);
}

struct SegmentRule {
  uint8_t marker;
  // What the reason names when this segment differs; an optional segment
  // that differs is taken as absent instead.
  const char *differs;
  bool (*matches)(const Segment &segment, const StandardTables &tables);
  bool optional = false;  // a segment the encoder writes only at times
  bool repeats = false;   // one or more of it in a row
};

// The segments the encoder writes after SOI, in their order.
constexpr SegmentRule kOurSegments[] = {
    {0xE0, "JFIF header differs", IsOurJfifHeader},
    {kJpegManifestMarker, nullptr, IsManifestSegment, true, true},
    {kJpegSealMarker, nullptr, IsSealSegment, true},
    {0xDB, "quantization tables differ",
     [](const Segment &s, const StandardTables &t) {
       return t.quality > 0 && IsQuantizationTable(s, 0, t.luminance);
     }},
    {0xDB, "quantization tables differ",
     [](const Segment &s, const StandardTables &t) {
       return t.quality > 0 && IsQuantizationTable(s, 1, t.chrominance);
     }},
    {0xC0, "frame header differs", IsOurFrameHeader},
    {0xC4, "Huffman tables differ",
     [](const Segment &s, const StandardTables &t) {
       return IsHuffmanTable(s, 0x00, t.huffman[0]);
     }},
    {0xC4, "Huffman tables differ",
     [](const Segment &s, const StandardTables &t) {
       return IsHuffmanTable(s, 0x10, t.huffman[1]);
     }},
    {0xC4, "Huffman tables differ",
     [](const Segment &s, const StandardTables &t) {
       return IsHuffmanTable(s, 0x01, t.huffman[2]);
     }},
    {0xC4, "Huffman tables differ",
     [](const Segment &s, const StandardTables &t) {
       return IsHuffmanTable(s, 0x11, t.huffman[3]);
     }},
    {kStartOfScan, "scan header differs", IsOurScanHeader},
};

StreamLayout Found(LayoutFinding finding, const char *detail, int quality) {
  StreamLayout layout{finding, {}, quality};
  std::snprintf(layout.detail, sizeof layout.detail, "%s", detail);
  return layout;
}

// Metadata that tools add: application segments and comments.
bool IsMetadataMarker(uint8_t marker) {
  return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

StreamLayout MetadataAdded(uint8_t marker, int quality) {
  char name[8];
  if (marker == 0xFE) {
    std::snprintf(name, sizeof name, "COM");
  } else {
    std::snprintf(name, sizeof name, "APP%d", marker - 0xE0);
  }
  return Found(LayoutFinding::SegmentAdded, name, quality);
}

// The entropy-coded data from pos on: stuffed bytes only, then EOI as the
// stream's last two bytes.
StreamLayout CheckEntropyData(const uint8_t *stream, int32_t length,
                              int32_t pos, int quality) {
  for (;;) {
    const auto *ff = static_cast<const uint8_t *>(
        std::memchr(stream + pos, 0xFF, static_cast<size_t>(length - pos)));
    if (ff == nullptr || ff + 1 == stream + length) {
      return Found(LayoutFinding::Rewritten, "end of image missing", quality);
    }
    pos = static_cast<int32_t>(ff - stream) + 2;
    const uint8_t marker = ff[1];
    if (marker == 0x00) continue;
    if (marker >= 0xD0 && marker <= 0xD7) {
      return Found(LayoutFinding::Rewritten, "restart markers added", quality);
    }
    if (marker == kEndOfImage) {
      return pos == length
                 ? Found(LayoutFinding::Ours, "", quality)
                 : Found(LayoutFinding::SegmentAdded, "data after EOI", quality);
    }
    if (IsMetadataMarker(marker)) return MetadataAdded(marker, quality);
    return Found(LayoutFinding::Rewritten, "scans differ", quality);
  }
}

}  // namespace

StreamLayout CheckStreamLayout(const uint8_t *stream, int32_t length) {
  StreamTables found;
  ReadQuantizationTables(stream, length, found);
  StandardTables tables;
  if (!FindStandardTables(found.present[0] ? found.table[0] : nullptr,
                          found.present[1] ? found.table[1] : nullptr,
                          tables)) {
    return Found(LayoutFinding::OutOfMemory, "", 0);
  }
  int32_t pos = 2;  // after SOI, which the frame-header walk has seen
  for (const SegmentRule &rule : kOurSegments) {
    Segment segment;
    int32_t next = pos;
    if (!ReadSegment(stream, length, next, segment)) {
      return Found(LayoutFinding::Rewritten, "segments differ", tables.quality);
    }
    const bool matches = segment.marker == rule.marker && rule.matches(segment, tables);
    // An optional segment that is not there leaves this one to the next rule.
    if (!matches && rule.optional) continue;
    if (segment.marker != rule.marker) {
      if (IsMetadataMarker(segment.marker)) {
        return MetadataAdded(segment.marker, tables.quality);
      }
      return Found(LayoutFinding::Rewritten,
                   segment.marker == kRestartInterval ? "restart markers added"
                                                      : rule.differs,
                   tables.quality);
    }
    if (!matches) {
      return Found(LayoutFinding::Rewritten, rule.differs, tables.quality);
    }
    pos = next;
    while (rule.repeats && ReadSegment(stream, length, next, segment) &&
           segment.marker == rule.marker && rule.matches(segment, tables)) {
      pos = next;
    }
  }
  return CheckEntropyData(stream, length, pos, tables.quality);
}

}  // namespace quarn
