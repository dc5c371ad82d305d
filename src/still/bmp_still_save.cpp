#include "still/bmp_still_save.h"

#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_format.h"
#include "platform/still_pair_write.h"
#include "seal/bmp_manifest.h"
#include "seal/bmp_seal.h"
#include "seal/manifest_check.h"

namespace quarn {

namespace {

// The sidecar of a sealed still, made while the still is written: the pass
// over its 6 bytes a pixel (SHA-256 for a manifest, the seal's digest and
// signature for a seal record) costs about as much as the write, so it
// runs on a thread of its own until the pair's save asks for the content.
class SidecarContent {
 public:
  SidecarContent(WatermarkModule &module, const uint8_t *header, const uint8_t *pixels,
                 size_t n)
      : module_(module), header_(header), pixels_(pixels), n_(n),
        signedAt_(std::time(nullptr)) {}
  SidecarContent(const SidecarContent &) = delete;
  SidecarContent &operator=(const SidecarContent &) = delete;
  ~SidecarContent() {
    if (pass_.joinable()) pass_.join();
  }

  // Starts the pass; where no thread can be had, Give makes it.
  void Start() {
    try {
      pass_ = std::thread([this] { Pass(); });
    } catch (const std::system_error &) {
    }
  }

  // Waits for the pass and gives the sidecar; false when it failed.
  static bool Give(void *context, WriteChunk &chunk) {
    auto &content = *static_cast<SidecarContent *>(context);
    content.asked_ = true;
    if (content.pass_.joinable()) {
      content.pass_.join();
    } else {
      content.Pass();
    }
    if (!content.made_) return false;
    if (content.manifest()) {
      content.made_ = ComposeBmpManifest(content.module_.Seal.signer, content.hash_,
                                         content.signedAt_, content.store_);
      chunk = {content.store_.data(), content.store_.size()};
    } else {
      chunk = {content.record_, sizeof content.record_};
    }
    content.given_ = content.made_;
    return content.made_;
  }

  // Whether the save failed for want of the sidecar's content.
  bool Failed() const { return asked_ && !given_; }

 private:
  bool manifest() const { return module_.Seal.signer.key != nullptr; }

  void Pass() {
    if (manifest()) {
      made_ = HashBmpStill(header_, pixels_, n_, hash_);
    } else {
      ComposeBmpSeal(module_.Seal, header_, pixels_, n_, signedAt_, record_);
      made_ = true;
    }
  }

  WatermarkModule &module_;
  const uint8_t *header_;
  const uint8_t *pixels_;
  size_t n_;
  int64_t signedAt_;
  std::thread pass_;
  bool asked_ = false;
  bool made_ = false;
  bool given_ = false;
  uint8_t hash_[kSha256Bytes] = {};
  uint8_t record_[kSealRecordBytes] = {};
  ByteSink store_;
};

}  // namespace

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
  const bool signing = module.Seal.signer.key != nullptr;
  if (signing && !manifestBeside) return EmbedFailure(EmbedStatus::CannotCreate);
  SidecarContent content(module, header, pixels, n);
  StillSidecars sidecars{manifestBeside ? paths : paths + 1, manifestBeside ? size_t{2} : 1, 0,
                         SidecarContent::Give, &content};
  sidecars.written = signing                             ? 0
                     : module.Seal.signingKey != nullptr ? sidecars.count - 1
                                                         : sidecars.count;
  if (sidecars.written < sidecars.count) content.Start();
  const Embedding written = WrittenStill(PlatformWriteStillPair(path, chunks, 2, sidecars));
  return content.Failed() ? EmbedFailure(EmbedStatus::SealFailed) : written;
}

}  // namespace quarn
