#include "still/bmp_still_save.h"

#include <ctime>
#include <string>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_format.h"
#include "platform/still_pair_write.h"
#include "seal/bmp_manifest.h"
#include "seal/bmp_seal.h"
#include "seal/manifest_check.h"

namespace quarn {

Embedding EmbedBmp(WatermarkModule &module, const uint8_t *frame,
                   const FrameLayout &layout, const char *path) {
  uint8_t header[kBmpHeaderBytes];
  Embedding outcome;
  const int32_t pixelBytes =
      ComposeWatermarkedBmp(module, frame, layout, header, outcome);
  if (pixelBytes == 0) return outcome;
  const uint8_t *pixels = module.FrameBuffer.data;
  const size_t n = static_cast<size_t>(pixelBytes);
  const WriteChunk chunks[] = {{header, sizeof header}, {pixels, n}};

  // Both sidecars a reader looks for: whichever the still does not get is
  // removed with the other's old content, so that no sidecar of an earlier
  // still stays beside this one. With a signer the still gets a Content
  // Credentials manifest; else, with a seal key, the seal record.
  const std::string manifestPath = ManifestSidecarPath(path);
  const std::string sealPath = BmpSealPath(path);
  const char *const paths[] = {manifestPath.c_str(), sealPath.c_str()};
  // A still named like its own manifest sidecar ("frame.c2pa") has none.
  const bool manifestBeside = manifestPath != path;
  StillSidecars sidecars{manifestBeside ? paths : paths + 1, manifestBeside ? 2u : 1u, 0, nullptr,
                         0};
  sidecars.written = sidecars.count;
  ByteSink store;
  uint8_t record[kSealRecordBytes];
  WriteChunk sidecar{};
  if (module.Seal.signer.key != nullptr) {
    if (!manifestBeside) return EmbedFailure(EmbedStatus::CannotCreate);
    if (!ComposeBmpManifest(module.Seal.signer, header, pixels, n, std::time(nullptr),
                            store)) {
      return EmbedFailure(EmbedStatus::SealFailed);
    }
    sidecar = {store.data(), store.size()};
    sidecars.written = 0;
  } else if (module.Seal.signingKey != nullptr) {
    ComposeBmpSeal(module.Seal, header, pixels, n, std::time(nullptr), record);
    sidecar = {record, sizeof record};
    sidecars.written = sidecars.count - 1;
  }
  sidecars.chunks = &sidecar;
  sidecars.chunkCount = 1;
  return WrittenStill(PlatformWriteStillPair(path, chunks, 2, sidecars));
}

}  // namespace quarn
