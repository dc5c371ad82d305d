#include "verdict/still_verdict.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "bmp/bmp_extract.h"
#include "jpeg/jpeg_extract.h"
#include "jpeg/jpeg_trailer.h"
#include "module/module_memory.h"
#include "seal/asset_hash.h"
#include "seal/bmp_seal.h"
#include "seal/manifest_check.h"
#include "seal/sidecar_store.h"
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
static_assert(QUARN_MANIFEST_ABSENT == int(ManifestState::Absent) &&
                  QUARN_MANIFEST_TRUSTED == int(ManifestState::Trusted) &&
                  QUARN_MANIFEST_UNTRUSTED == int(ManifestState::Untrusted) &&
                  QUARN_MANIFEST_INVALID == int(ManifestState::Invalid),
              "the exported manifest states are the manifest check's");
// Every code of a full list fits, each with the space after it.
constexpr size_t kLongestManifestCode = 47;
static_assert(sizeof QuarnVerdict{}.manifestCodes >= kMaxManifestCodes * (kLongestManifestCode + 1),
              "the verdict holds the longest list of status codes");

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
  ManifestState manifest = ManifestState::Absent;
  const char *manifestFailure = nullptr;  // the code that made it invalid
  // Trust anchors are set (or the policy asked for without them): an intact
  // still must also be sealed by a trusted key or signer.
  bool trustPolicy = false;

  bool VotesCounted() const { return unweighed == QUARN_REASON_INTACT; }
  bool TrustedSeal() const {
    return manifest == ManifestState::Trusted || seal == SealState::Valid;
  }
  bool UntrustedSeal() const {
    return manifest == ManifestState::Untrusted || seal == SealState::Untrusted;
  }
};

StillFindings StartFindings(const WatermarkModule &module) {
  StillFindings found;
  found.trustPolicy = module.Seal.anchors.count > 0 || module.Seal.trustPolicy;
  return found;
}

// The standard's codes that leave a manifest valid: a check passed, or a
// signer outside the anchors. Any other makes it invalid.
constexpr const char *kPassingManifestCodes[] = {
    "claimSignature.validated",    "claimSignature.insideValidity",
    "signingCredential.trusted",   "signingCredential.untrusted",
    "signingCredential.ocsp.notRevoked", "timeStamp.trusted",
    "timeStamp.validated",         "assertion.hashedURI.match",
    "assertion.dataHash.match",    "assertion.bmffHash.match",
    "assertion.boxesHash.match",   "assertion.collectionHash.match",
    "assertion.accessible",
};

// The first code of an invalid manifest that says why; null when none does.
const char *FailingManifestCode(const ManifestCheck &check) {
  for (int i = 0; i < check.codeCount; ++i) {
    const char *code = check.codes[i];
    if (std::none_of(std::begin(kPassingManifestCodes), std::end(kPassingManifestCodes),
                     [&](const char *passing) { return std::strcmp(code, passing) == 0; })) {
      return code;
    }
  }
  return nullptr;
}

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

// The one place a check's reason is set. The seal and the manifest have
// the last word: an invalid one makes the still altered whatever the votes
// say, unless it could not be judged; under the trust policy an intact
// still without a trusted one is not intact. Without the policy a valid
// seal or manifest leaves the watermark's verdict as it is.
void JudgeStill(const StillFindings &found, QuarnVerdict &out) {
  char room[24];
  const char *detail = nullptr;
  QuarnReason reason =
      found.VotesCounted() ? WeighedReason(found, out, room, detail) : found.unweighed;
  const QuarnVerdictKind kind = ReasonEntry(reason).verdict;
  if (kind != QUARN_VERDICT_ERROR && SealStateInvalid(found.seal)) {
    reason = QUARN_REASON_SEAL_MISMATCH;
    detail = nullptr;
  } else if (kind != QUARN_VERDICT_ERROR && found.manifest == ManifestState::Invalid) {
    reason = QUARN_REASON_SEAL_MISMATCH;
    detail = found.manifestFailure;
  } else if (kind == QUARN_VERDICT_INTACT && found.trustPolicy && !found.TrustedSeal()) {
    const bool untrusted = found.UntrustedSeal();
    reason = untrusted ? QUARN_REASON_SEAL_UNTRUSTED : QUARN_REASON_NOT_SEALED;
    detail = untrusted && out.manifestSigner[0] != '\0' ? out.manifestSigner : nullptr;
  }
  SetReason(out, reason, detail);
  out.passed = out.verdict == QUARN_VERDICT_INTACT ? 1 : 0;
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

// The manifest's evidence: its state, its codes and its signer.
void ManifestEvidence(const ManifestCheck &check, QuarnVerdict &out, StillFindings &found) {
  out.manifest = static_cast<int>(check.state);
  size_t used = 0;
  for (int i = 0; i < check.codeCount && i < kMaxManifestCodes; ++i) {
    const int n = std::snprintf(out.manifestCodes + used, sizeof out.manifestCodes - used,
                                i == 0 ? "%s" : " %s", check.codes[i]);
    if (n < 0 || used + static_cast<size_t>(n) >= sizeof out.manifestCodes) break;
    used += static_cast<size_t>(n);
  }
  std::snprintf(out.manifestSigner, sizeof out.manifestSigner, "%s", check.signer);
  found.manifest = check.state;
  found.manifestFailure = check.state == ManifestState::Invalid ? FailingManifestCode(check)
                                                                 : nullptr;
}

// A sidecar that is there but cannot be the still's store (a link, a
// special file, too long, unreadable) says so as the standard would.
ManifestCheck InaccessibleManifest() {
  ManifestCheck check;
  check.state = ManifestState::Invalid;
  check.codes[0] = "manifest.inaccessible";
  check.codeCount = 1;
  return check;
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
  ManifestEvidence(CheckJpegManifest(module.Seal, data, static_cast<size_t>(length)), out,
                   found);
}

// What a BMP still's bytes are hashed into as the check reads them: the
// seal's digest and the sidecar manifest's SHA-256, each when there is one.
struct BmpHashes {
  StillDigest *seal;
  AssetHash *manifest;
};

void AddToHashes(void *context, const uint8_t *bytes, size_t n) {
  const auto &hashes = *static_cast<BmpHashes *>(context);
  if (hashes.seal != nullptr) AddToStillDigest(*hashes.seal, bytes, n);
  if (hashes.manifest != nullptr) hashes.manifest->Add(bytes, n);
}

// A BMP still of length bytes, its first 54 (or all, when fewer) in header
// and its pixel bytes read from pixels, in one pass for the votes, the
// seal's digest and the sidecar manifest's hash, and a second for the map
// or the padding only where the votes say the still was altered. path names
// the still, for its seal file and its sidecar store.
void VerifyBmp(WatermarkModule &module, const uint8_t *header, int64_t length,
               const BmpPixelSource &pixels, const char *path, QuarnVerdict &out,
               TamperGrid *grid, StillFindings &found) {
  uint8_t record[kSealRecordBytes];
  size_t recordLength = 0;
  const bool sealed = path != nullptr && length >= kBmpHeaderBytes &&
                      ReadBmpSeal(path, record, recordLength);
  SidecarStore store;
  const SidecarRead sidecar = path != nullptr ? store.Read(path) : SidecarRead::Missing;
  if (sidecar == SidecarRead::OutOfMemory) {
    found.unweighed = QUARN_REASON_OUT_OF_MEMORY;
    return;
  }
  StillDigest digest;
  if (sealed) StartBmpDigest(digest, header);
  std::optional<AssetHash> assetHash;
  if (sidecar == SidecarRead::Read) {
    assetHash.emplace();
    assetHash->Add(header, static_cast<size_t>(std::min<int64_t>(length, kBmpHeaderBytes)));
  }
  BmpHashes hashes{sealed ? &digest : nullptr, assetHash ? &*assetHash : nullptr};
  const PixelSink toHashes{AddToHashes, &hashes};
  const bool hashed = sealed || assetHash.has_value();
  VoteTable votes{};
  const Extraction extraction =
      length < kBmpHeaderBytes
          ? Extraction{nullptr, kBmpFailureTamper, ExtractStatus::NoSignature}
          : VerifyBmpSource(module, pixels, &votes, hashed ? &toHashes : nullptr);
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
  if (sidecar != SidecarRead::Missing && extraction.status != ExtractStatus::Unreadable) {
    uint8_t assetSum[kSha256Bytes];
    if (sidecar == SidecarRead::Refused) {
      ManifestEvidence(InaccessibleManifest(), out, found);
    } else if (assetHash->Finish(assetSum)) {
      ManifestEvidence(CheckSidecarManifest(module.Seal, store.bytes(), store.length(), assetSum,
                                            assetHash->length()),
                       out, found);
    } else {
      found.unweighed = QUARN_REASON_OUT_OF_MEMORY;
    }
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
  StillFindings found = StartFindings(module);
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
  StillFindings found = StartFindings(module);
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
