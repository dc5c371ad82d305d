#include "verdict/still_verdict.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bmp/bmp_extract.h"
#include "jpeg/jpeg_extract.h"
#include "jpeg/jpeg_trailer.h"
#include "module/module_memory.h"
#include "seal/bmp_seal.h"
#include "seal/still_seal_check.h"
#include "tamper/still_tamper_map.h"
#include "verdict/stream_layout.h"
#include "verdict/verdict_reasons.h"
#include "verdict/vote_evidence.h"

namespace quarn {

// Hosts built with 4- and 8-byte alignment of long long see one layout.
static_assert(offsetof(QuarnVerdict, carriers) % 8 == 0 &&
                  offsetof(QuarnVerdict, sealSignedAt) % 8 == 0 &&
                  sizeof(QuarnVerdict) % 8 == 0,
              "the verdict's 64-bit fields and size keep to 8-byte multiples");
static_assert(QUARN_SEAL_ABSENT == int(SealState::Absent) &&
                  QUARN_SEAL_VALID == int(SealState::Valid) &&
                  QUARN_SEAL_UNTRUSTED == int(SealState::Untrusted) &&
                  QUARN_SEAL_MALFORMED == int(SealState::Malformed) &&
                  QUARN_SEAL_DIGEST_MISMATCH == int(SealState::DigestMismatch) &&
                  QUARN_SEAL_BAD_SIGNATURE == int(SealState::BadSignature),
              "the exported seal states are the seal check's");

namespace {

// The reason of an extraction that ended before its votes were complete.
QuarnReason ReasonOfFailure(ExtractStatus status) {
  switch (status) {
    case ExtractStatus::Unreadable: return QUARN_REASON_UNREADABLE;
    case ExtractStatus::OutOfMemory: return QUARN_REASON_OUT_OF_MEMORY;
    case ExtractStatus::NoSignature: return QUARN_REASON_NO_SIGNATURE;
    case ExtractStatus::NoFrameHeader: return QUARN_REASON_NO_FRAME_HEADER;
    case ExtractStatus::BrokenTrailer: return QUARN_REASON_BROKEN_TRAILER;
    case ExtractStatus::CodecFailure: return QUARN_REASON_CODEC_FAILURE;
    case ExtractStatus::CodecRepaired: return QUARN_REASON_CODEC_REPAIRED;
    case ExtractStatus::TooManyScans: return QUARN_REASON_TOO_MANY_SCANS;
    case ExtractStatus::TooMuchWork: return QUARN_REASON_TOO_MUCH_WORK;
    case ExtractStatus::Intact:
    case ExtractStatus::ChecksumMismatch:
    case ExtractStatus::MixedVotes:
      break;
  }
  return QUARN_REASON_INTACT;
}

// What the check of a still found, from which its reason follows.
struct StillFindings {
  // Why the votes could not be weighed: the still could not be read or
  // judged, or its extraction ended before its votes were complete. Intact
  // once they were counted in full.
  QuarnReason unweighed = QUARN_REASON_UNKNOWN_FORMAT;
  ExtractStatus status = ExtractStatus::Intact;
  bool jpeg = false;
  StreamLayout layout{};      // a JPEG still's, once its votes were counted
  bool headerFits = true;     // a BMP still's header fits the file
  bool paddingOnly = false;   // a BMP still differs only in its row padding
  SealState seal = SealState::Absent;

  bool VotesCounted() const { return unweighed == QUARN_REASON_INTACT; }
};

// The reason of votes counted in full, by the rules of "intact", in the
// order in which a difference is named: evidence of an edit first, then too
// little evidence, then another logo. detail receives what some reasons
// add, written into room where it is a number.
QuarnReason WeighedReason(const StillFindings &found, const QuarnVerdict &out,
                          char (&room)[24], const char *&detail) {
  const StreamLayout &layout = found.layout;
  // Said before the checksum it breaks: the pixels are as written.
  if (found.paddingOnly) return QUARN_REASON_PADDING_REWRITTEN;
  if (found.status == ExtractStatus::ChecksumMismatch) {
    // The checksum covers every marked byte.
    return QUARN_REASON_CHECKSUM_MISMATCH;
  }
  if (out.mismatchedPositions > 0) return QUARN_REASON_MIXED_VOTES;
  if (!found.headerFits) return QUARN_REASON_HEADER_MISMATCH;
  if (found.jpeg && layout.finding == LayoutFinding::OutOfMemory) {
    return QUARN_REASON_OUT_OF_MEMORY;
  }
  if (found.jpeg && layout.finding != LayoutFinding::Ours) {
    detail = layout.detail;
    return layout.finding == LayoutFinding::SegmentAdded ? QUARN_REASON_SEGMENT_ADDED
                                                         : QUARN_REASON_REWRITTEN;
  }
  if (out.minVotes < kLeastVotesPerPosition) {
    std::snprintf(room, sizeof room, "%lld", out.carriers);
    detail = room;
    return QUARN_REASON_TOO_FEW_CARRIERS;
  }
  return out.logoMatches == 0 ? QUARN_REASON_FOREIGN_LOGO : QUARN_REASON_INTACT;
}

// The one place a check's reason is set. The seal has the last word: a
// valid one leaves the watermark's verdict as it is, an invalid one makes
// the still altered whatever the votes say, unless it could not be judged.
void JudgeStill(const StillFindings &found, QuarnVerdict &out) {
  char room[24];
  const char *detail = nullptr;
  QuarnReason reason =
      found.VotesCounted() ? WeighedReason(found, out, room, detail) : found.unweighed;
  if (SealStateInvalid(found.seal) && ReasonEntry(reason).verdict != QUARN_VERDICT_ERROR) {
    reason = QUARN_REASON_SEAL_MISMATCH;
    detail = nullptr;
  }
  SetReason(out, reason, detail);
}

// The extraction's part of the evidence, as the format's exported extractor
// found it; false when its votes were not counted in full.
bool TakeExtraction(const WatermarkModule &module, const Extraction &extraction,
                    const VoteTable &votes, QuarnVerdict &out, StillFindings &found) {
  out.format = found.jpeg ? QUARN_FORMAT_JPEG : QUARN_FORMAT_BMP;
  out.tamper = extraction.tamper;
  // A JPEG extraction that gives bits has read the trailer.
  if (found.jpeg && extraction.bits != nullptr) out.rotation = module.RotationOffset;
  found.status = extraction.status;
  found.unweighed = ReasonOfFailure(extraction.status);
  if (!found.VotesCounted()) return false;
  SummariseVotes(votes, found.jpeg ? module.RotationOffset : 0, out);
  out.logoMatches = LogoMatches(out, module.LogoBits) ? 1 : 0;
  return true;
}

// The seal's evidence: its state and, for a record that could be read, its
// key and time.
void SealEvidence(const SealCheck &seal, QuarnVerdict &out, StillFindings &found) {
  out.seal = static_cast<int>(seal.state);
  found.seal = seal.state;
  if (seal.state != SealState::Absent && seal.state != SealState::Malformed) {
    SealFingerprint(seal.publicKey, out.sealFingerprint);
    out.sealSignedAt = seal.signedAt;
  }
}

// The carrier log's room kept for the next still: a log past it, which
// only a picture of a hundred million pixels or so needs, is given back
// after its map, so that what a map keeps stays far inside its bound.
constexpr size_t kKeptLogBytes = size_t{64} << 20;

// The extraction of a still to be mapped: the decode's carrier log is the
// map's memory, made within the map's bound, so that a log the bound
// refuses leaves the check as it is and only the map undone. logBytes
// receives what the log's room took.
Extraction ExtractForMap(WatermarkModule &module, const uint8_t *data, int64_t length,
                         VoteTable &votes, CarrierLog &carriers, size_t &logBytes) {
  AllocationBudget budget(kMapMemoryBound);
  const Extraction extraction = ExtractJpegFromMemory(module, data, length, &votes, &carriers);
  logBytes = budget.Peak();
  return extraction;
}

// A JPEG still held whole in memory: extracted as the exported extractor
// does, its stream's layout weighed, mapped from the same decode's carriers.
void VerifyJpeg(WatermarkModule &module, const uint8_t *data, int64_t length,
                QuarnVerdict &out, TamperGrid *grid, StillFindings &found) {
  VoteTable votes{};
  CarrierLog &carriers = module.MapCarriers;
  size_t logBytes = 0;
  const Extraction extraction =
      grid != nullptr ? ExtractForMap(module, data, length, votes, carriers, logBytes)
                      : ExtractJpegFromMemory(module, data, length, &votes);
  if (TakeExtraction(module, extraction, votes, out, found)) {
    found.layout = CheckStreamLayout(data, static_cast<int32_t>(length - kJpegTrailerBytes));
    out.quality = found.layout.quality;
    if (grid != nullptr) {
      // A room kept from an earlier still was not charged again; it counts
      // as the most that is kept.
      const size_t logRoom = logBytes > 0 ? logBytes : kKeptLogBytes;
      MapJpegStill(carriers, module.LogoBits, module.RotationOffset, kMapMemoryBound - logRoom,
                   *grid);
    }
  }
  if (logBytes > kKeptLogBytes) ReleaseCarrierLog(carriers);
  SealEvidence(JudgeStillSeal(module.Seal, data, static_cast<size_t>(length), nullptr),
               out, found);
}

void AddToDigest(void *digest, const uint8_t *bytes, size_t n) {
  AddToStillDigest(*static_cast<StillDigest *>(digest), bytes, n);
}

// A BMP still of length bytes, its first 54 (or all, when fewer) in header
// and its pixel bytes read from pixels, in one pass for the votes and the
// seal's digest, and a second for the map or the padding only where the
// votes say the still was altered. path names the still, for its seal file.
void VerifyBmp(WatermarkModule &module, const uint8_t *header, int64_t length,
               const BmpPixelSource &pixels, const char *path, QuarnVerdict &out,
               TamperGrid *grid, StillFindings &found) {
  uint8_t record[kSealRecordBytes];
  size_t recordLength = 0;
  const bool sealed = path != nullptr && length >= kBmpHeaderBytes &&
                      ReadBmpSeal(path, record, recordLength);
  StillDigest digest;
  if (sealed) StartBmpDigest(digest, header);
  const PixelSink toDigest{AddToDigest, &digest};
  VoteTable votes{};
  const Extraction extraction =
      length < kBmpHeaderBytes
          ? Extraction{nullptr, kBmpFailureTamper, ExtractStatus::NoSignature}
          : VerifyBmpSource(module, pixels, &votes, sealed ? &toDigest : nullptr);
  if (TakeExtraction(module, extraction, votes, out, found)) {
    const BmpHeaderFields fields = ReadBmpHeader(header, length);
    found.headerFits = fields.fits;
    if (extraction.tamper != 0 && fields.stride >= 0) {
      found.paddingOnly = OnlyPaddingDiffers(pixels, fields.width, fields.height,
                                             fields.stride, module.LogoBits);
    }
    if (grid != nullptr) MapBmpStill(fields, pixels, module.LogoBits, votes, *grid);
  }
  // A seal is judged on every byte of the still, whatever the watermark says.
  if (sealed && extraction.status != ExtractStatus::Unreadable) {
    uint8_t sum[kSealDigestBytes];
    FinishStillDigest(digest, sum);
    SealEvidence(JudgeSeal(module.Seal, record, recordLength, static_cast<uint64_t>(length), sum),
                 out, found);
  }
}

// Clears out to a verdict that has found nothing yet: unknown format, no
// logo, no evidence.
void ClearVerdict(QuarnVerdict &out) {
  std::memset(&out, 0, sizeof out);
  out.size = static_cast<int>(sizeof out);
  out.format = QUARN_FORMAT_UNKNOWN;
  // What the extractors report for a file they cannot take.
  out.tamper = 1;
  std::memset(out.logo, QUARN_LOGO_UNKNOWN, sizeof out.logo);
  out.rotation = -1;
}

// A BMP still on disk, read a piece at a time, a piece holding at least a
// row for the map; headerBytes of its first bytes are in header.
void VerifyBmpFile(WatermarkModule &module, ReadableFile &file, const uint8_t *header,
                   size_t headerBytes, const char *path, QuarnVerdict &out, TamperGrid *grid,
                   StillFindings &found) {
  const BmpHeaderFields fields = headerBytes == kBmpHeaderBytes
                                     ? ReadBmpHeader(header, file.length)
                                     : BmpHeaderFields{0, 0, -1, false};
  // A still too long to check needs no row: it reads unreadable all the same.
  const int64_t unit = file.length <= INT32_MAX ? std::max<int64_t>(fields.stride, 1) : 1;
  BmpPixelSource pixels;
  if (!BmpPixelsOnDisk(module, file, unit, pixels)) {
    found.unweighed = QUARN_REASON_OUT_OF_MEMORY;
    return;
  }
  VerifyBmp(module, header, file.length, pixels, path, out, grid, found);
}

}  // namespace

void StartVerdict(QuarnVerdict &out, QuarnReason reason) {
  ClearVerdict(out);
  SetReason(out, reason);
}

bool VerdictRoomUsable(const QuarnVerdict *out) {
  return out != nullptr && out->size >= 0 &&
         static_cast<size_t>(out->size) >= kVerdictFirstVersionBytes;
}

void HandOverVerdict(const QuarnVerdict &verdict, QuarnVerdict &out) {
  const size_t filled = std::min(static_cast<size_t>(out.size), sizeof verdict);
  std::memcpy(&out, &verdict, filled);
  out.size = static_cast<int>(filled);
}

void VerifyStillBytes(WatermarkModule &module, const uint8_t *data,
                      int64_t length, QuarnVerdict &out, const char *path,
                      TamperGrid *grid) {
  ClearVerdict(out);
  if (grid != nullptr) ClearTamperGrid(*grid);
  StillFindings found;
  found.jpeg = length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if (found.jpeg) {
    VerifyJpeg(module, data, length, out, grid, found);
  } else if (length >= 2 && data[0] == 'B' && data[1] == 'M') {
    const int64_t n = std::max<int64_t>(length - kBmpHeaderBytes, 0);
    VerifyBmp(module, data, length, BmpPixelsInMemory(data + length - n, n), path, out, grid,
              found);
  }
  JudgeStill(found, out);
}

void VerifyStill(WatermarkModule &module, const char *path, QuarnVerdict &out,
                 TamperGrid *grid) {
  ClearVerdict(out);
  if (grid != nullptr) ClearTamperGrid(*grid);
  StillFindings found;
  found.unweighed = QUARN_REASON_UNREADABLE;
  ReadableFile file;
  if (!PlatformOpenForReading(path, file)) {
    JudgeStill(found, out);
    return;
  }
  uint8_t header[kBmpHeaderBytes];
  const auto headerBytes = static_cast<size_t>(std::min<int64_t>(file.length, kBmpHeaderBytes));
  const bool headerRead = PlatformReadAt(file, 0, header, headerBytes);
  int32_t length = 0;
  WholeFileRead whole = WholeFileRead::Unreadable;
  if (headerRead && headerBytes >= 2 && header[0] == 'B' && header[1] == 'M') {
    VerifyBmpFile(module, file, header, headerBytes, path, out, grid, found);
  } else if (headerRead) {
    // A JPEG still is judged whole, its stream and its trailer together.
    whole = ReadOpenFile(module, file, length);
  }
  PlatformClose(file);
  switch (whole) {
    case WholeFileRead::Read:
      VerifyStillBytes(module, module.StreamBuffer.data, length, out, path, grid);
      return;
    case WholeFileRead::OutOfMemory:
      found.unweighed = QUARN_REASON_OUT_OF_MEMORY;
      break;
    case WholeFileRead::Unreadable:
      break;
  }
  JudgeStill(found, out);
}

}  // namespace quarn
