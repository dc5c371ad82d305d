#include "verdict/still_verdict.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bmp/bmp_extract.h"
#include "jpeg/jpeg_extract.h"
#include "jpeg/jpeg_trailer.h"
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

// Whether the votes were counted in full, so that they can be weighed.
bool VotesCounted(ExtractStatus status) {
  return ReasonOfFailure(status) == QUARN_REASON_INTACT;
}

// The rules of "intact", in the order in which a difference is named:
// evidence of an edit first, then too little evidence, then another logo.
// layout is null for a BMP still.
void WeighVotes(const WatermarkModule &module, ExtractStatus status,
                const StreamLayout *layout, QuarnVerdict &out) {
  out.logoMatches = LogoMatches(out, module.LogoBits) ? 1 : 0;
  char detail[48];
  if (status == ExtractStatus::ChecksumMismatch) {
    // The checksum covers every marked byte.
    SetReason(out, QUARN_REASON_CHECKSUM_MISMATCH);
  } else if (out.mismatchedPositions > 0) {
    SetReason(out, QUARN_REASON_MIXED_VOTES);
  } else if (layout != nullptr && layout->finding == LayoutFinding::OutOfMemory) {
    SetReason(out, QUARN_REASON_OUT_OF_MEMORY);
  } else if (layout != nullptr && layout->finding != LayoutFinding::Ours) {
    SetReason(out,
              layout->finding == LayoutFinding::SegmentAdded
                  ? QUARN_REASON_SEGMENT_ADDED
                  : QUARN_REASON_REWRITTEN,
              layout->detail);
  } else if (out.minVotes < kLeastVotesPerPosition) {
    std::snprintf(detail, sizeof detail, "%lld", out.carriers);
    SetReason(out, QUARN_REASON_TOO_FEW_CARRIERS, detail);
  } else if (out.logoMatches == 0) {
    SetReason(out, QUARN_REASON_FOREIGN_LOGO);
  } else {
    SetReason(out, QUARN_REASON_INTACT);
  }
}

// Extracts as the format's exported extractor does, then weighs the votes
// and, for JPEG, the layout of the stream. carriers, when given, receives
// the JPEG decode's carriers; votesCounted tells whether it and votes can
// be mapped.
void VerifyFormat(WatermarkModule &module, QuarnFormat format,
                  const uint8_t *data, int64_t length, QuarnVerdict &out,
                  VoteTable &votes, CarrierLog *carriers, bool &votesCounted) {
  const bool jpeg = format == QUARN_FORMAT_JPEG;
  out.format = format;
  const Extraction found =
      jpeg ? ExtractJpegFromMemory(module, data, length, &votes, carriers)
           : ExtractBmpFromMemory(module, data, length, &votes);
  out.tamper = found.tamper;
  // A JPEG extraction that gives bits has read the trailer.
  if (jpeg && found.bits != nullptr) out.rotation = module.RotationOffset;
  votesCounted = VotesCounted(found.status);
  if (!votesCounted) {
    SetReason(out, ReasonOfFailure(found.status));
    return;
  }
  SummariseVotes(votes, jpeg ? module.RotationOffset : 0, out);
  if (!jpeg) {
    WeighVotes(module, found.status, nullptr, out);
    return;
  }
  const StreamLayout layout = CheckStreamLayout(
      data, static_cast<int32_t>(length - kJpegTrailerBytes));
  out.quality = layout.quality;
  WeighVotes(module, found.status, &layout, out);
}

// The seal has the last word: a valid one leaves the watermark's verdict
// as it is, an invalid one makes the still altered whatever the votes say.
void WeighSeal(const SealCheck &seal, QuarnVerdict &out) {
  out.seal = static_cast<int>(seal.state);
  if (seal.state != SealState::Absent && seal.state != SealState::Malformed) {
    SealFingerprint(seal.publicKey, out.sealFingerprint);
    out.sealSignedAt = seal.signedAt;
  }
  if (SealStateInvalid(seal.state) && out.verdict != QUARN_VERDICT_ERROR) {
    SetReason(out, QUARN_REASON_SEAL_MISMATCH);
  }
}

}  // namespace

void StartVerdict(QuarnVerdict &out, QuarnReason reason) {
  std::memset(&out, 0, sizeof out);
  out.size = static_cast<int>(sizeof out);
  out.format = QUARN_FORMAT_UNKNOWN;
  // What the extractors report for a file they cannot take.
  out.tamper = 1;
  std::memset(out.logo, QUARN_LOGO_UNKNOWN, sizeof out.logo);
  out.rotation = -1;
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
  StartVerdict(out, QUARN_REASON_UNKNOWN_FORMAT);
  if (grid != nullptr) ClearTamperGrid(*grid);
  const bool jpeg = length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if (jpeg || (length >= 2 && data[0] == 'B' && data[1] == 'M')) {
    VoteTable votes;
    CarrierLog &carriers = module.MapCarriers;
    bool votesCounted = false;
    VerifyFormat(module, jpeg ? QUARN_FORMAT_JPEG : QUARN_FORMAT_BMP, data,
                 length, out, votes, jpeg && grid != nullptr ? &carriers : nullptr,
                 votesCounted);
    if (grid != nullptr && votesCounted) {
      if (jpeg) {
        MapJpegStill(carriers, module.LogoBits, module.RotationOffset, *grid);
      } else {
        MapBmpStill(data, length, module.LogoBits, votes, *grid);
      }
    }
  }
  // The same bytes the watermark was read from.
  WeighSeal(JudgeStillSeal(module.Seal, data, static_cast<size_t>(length), path), out);
}

void VerifyStill(WatermarkModule &module, const char *path, QuarnVerdict &out,
                 TamperGrid *grid) {
  StartVerdict(out, QUARN_REASON_UNREADABLE);
  if (grid != nullptr) ClearTamperGrid(*grid);
  int32_t length = 0;
  switch (ReadWholeFile(module, path, length)) {
    case WholeFileRead::Read:
      VerifyStillBytes(module, module.StreamBuffer.data, length, out, path, grid);
      break;
    case WholeFileRead::OutOfMemory:
      SetReason(out, QUARN_REASON_OUT_OF_MEMORY);
      break;
    case WholeFileRead::Unreadable:
      break;
  }
}

}  // namespace quarn
