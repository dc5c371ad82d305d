// The one module-wide state of the library and its working buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/carrier_log.h"
#include "module/module_memory.h"
#include "module/seal_key_store.h"
#include "module/tamper_grid.h"
#include "platform/platform.h"

namespace quarn {

constexpr int kLogoBitCount = 1024;   // 32 x 32, one byte per pixel
constexpr int kLogoSide = 32;
constexpr int kChainValueCount = 5;
// 720 x 576 x 3: both working buffers start large enough for a PAL frame.
constexpr int32_t kInitialBufferCapacity = 1244160;

// Who reads and writes each member. Every call of the engine may overwrite
// what an earlier call left; only LogoBits, Seal and ResultBits carry
// meaning from one call to the next (ResultBits is what an extraction
// returns).
struct WatermarkModule {
  // Written once by StartModule (ReadLogo); read by ComposeWatermarkedBmp
  // and ComposeWatermarkedJpeg, and by VerifyStillBytes, which holds the
  // logo found to it (WeighVotes) and maps a still against it (MapBmpStill,
  // MapJpegStill).
  uint8_t LogoBits[kLogoBitCount] = {};
  // The bits in play. Cleared by StartModule. Written by
  // ComposeWatermarkedBmp (the logo) and ComposeWatermarkedJpeg (the logo
  // rotated by RotationOffset), then read by MarkBmpPixels or
  // EncodeWatermarkedJpeg. ExtractJpegFromMemory hands it to
  // DecodeWatermarkedJpeg, which writes the positions the votes decide, and
  // then reads it back into ResultBits.
  uint8_t WorkingBits[kLogoBitCount] = {};
  // What an extraction found, and the bytes the exported extractors return.
  // Written only by VerifyBmpPixels (VoteDecision writes the decided
  // positions) and ExtractJpegFromMemory (WorkingBits rotated back); both
  // fill it with noise (FillWithNoise) when the still is not intact.
  uint8_t ResultBits[kLogoBitCount] = {};
  // The trailer's chain. Written by WriteJpegTrailer (fresh draws, when
  // embedding) and ReadJpegTrailer (the file's values, when checking), and
  // read only by them.
  int32_t ChainValues[kChainValueCount] = {};
  // Where the JPEG logo cycle starts. Written by ComposeWatermarkedJpeg (a
  // fresh draw) and ReadJpegTrailer (the file's value); read by
  // WriteJpegTrailer and ExtractJpegFromMemory, and by VerifyStillBytes
  // (the verdict's rotation and evidence, MapJpegStill).
  int32_t RotationOffset = 0;
  // The staged frame when embedding (StageFrame; for BMP,
  // ComposeWatermarkedBmp pads and marks its rows there and EmbedBmp seals
  // them), and the pixel bytes of a BMP still when checking (ExtractBmp).
  ByteBuffer FrameBuffer;
  // The JPEG file image when embedding (EncodeWatermarkedJpeg,
  // WriteJpegTrailer, then SealJpegStill), and the file read whole by
  // ReadWholeFile when checking (for ExtractJpeg, CheckStillSeal, and
  // VerifyStill for a still of either format).
  ByteBuffer StreamBuffer;
  // Set by the host; without a signing key stills are written unsealed.
  // Written by SetSealKey, SetTrustedKeys and SetClaimSigner (its signer),
  // SetTrustAnchors (its anchors) and the tool's verify (its trustPolicy),
  // released by StopModule; read by ComposeWatermarkedJpeg (the signer,
  // else the seal key; the signer's storeBytes written by its first save,
  // SealJpegWithManifest) and EmbedBmp (sealing), by JudgeStillSeal (for
  // CheckStillSeal and VerifyStillBytes), and by CheckJpegManifest,
  // CheckSidecarManifest and the verdict's trust policy (VerifyStill).
  // Its anchors: written by SetTrustAnchors, read by CheckJpegManifest and
  // CheckSidecarManifest; their lastSigner written and read by those
  // checks (CheckClaimSignature), emptied by SetTrustAnchors.
  SealKeys Seal;
  // The room of a map: a JPEG decode's carrier log and the grid of cells,
  // kept from map to map as the buffers are, so that mapping many stills
  // does not pay for fresh memory each time. The log is written by
  // DecodeWatermarkedJpeg for VerifyStillBytes, which maps it into the
  // grid that QuarnMapStill passes (MapJpegStill, MapBmpStill) and hands
  // over (HandOverTamperMap); released by StopModule.
  CarrierLog MapCarriers;
  TamperGrid MapGrid;
};

// Why a module could not start, so a tool can name the cause.
enum class StartupStatus {
  Ok,
  OutOfMemory,
  LogoUnreadable,  // missing, a folder, or a read failed
  LogoTooShort,    // fewer than 2102 bytes
  LogoNotEightBit, // bit count field other than 8
};

// Allocates both buffers, reads the logo at logoPath and clears WorkingBits.
// On failure the buffers are released again. The generator is not seeded
// here: that belongs to the loading thread (see library_lifecycle.cpp).
StartupStatus StartModule(WatermarkModule &module, const char *logoPath);

// Frees both buffers and the map's room and wipes the seal keys; safe on a
// module that never started.
void StopModule(WatermarkModule &module);

// How reading a whole still into StreamBuffer ended.
enum class WholeFileRead {
  Read,
  Unreadable,   // cannot be opened, not a regular file, a read failed, or
                // longer than 2^31 - 1 bytes
  OutOfMemory,  // StreamBuffer could not grow to the file's length
};

// Reads the whole file at path into StreamBuffer, grown to its length by the
// growth rule; length receives the file's length once it is read.
WholeFileRead ReadWholeFile(WatermarkModule &module, const char *path,
                            int32_t &length);

// The same for a file already open, which stays open.
WholeFileRead ReadOpenFile(WatermarkModule &module, ReadableFile &file,
                           int32_t &length);

}  // namespace quarn
