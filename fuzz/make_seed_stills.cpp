// Writes the fuzz targets' seed stills from our own output: watermarked
// JPEG and BMP stills of several sizes, odd ones included, at several
// qualities, and inputs of the embedding target. fuzz/make-seeds.sh adds
// the codec's re-writes of the JPEG stills.
//
//   make_seed_stills OUT_DIR CHAIN.pem SIGNER.key
//       (OUT_DIR/jpeg, OUT_DIR/bmp, OUT_DIR/embed; the chain and key sign
//        one still of each size with a C2PA manifest)
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_format.h"
#include "fuzz_module.h"
#include "seal/claim_signer.h"
#include "seal/seal_keys.h"
#include "still/jpeg_still_save.h"

namespace {

bool Save(const std::string &path, const uint8_t *data, size_t size) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

std::string ReadText(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gradients with fine texture, so that the stills have carriers.
std::vector<uint8_t> Frame(int width, int height, int bytesPerPixel) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * bytesPerPixel);
  for (size_t i = 0; i < frame.size(); ++i) {
    const size_t x = i % (static_cast<size_t>(width) * bytesPerPixel);
    const size_t y = i / (static_cast<size_t>(width) * bytesPerPixel);
    frame[i] = static_cast<uint8_t>(x * 3 + y * 5 + ((x * 7) ^ (y * 13)) % 23);
  }
  return frame;
}

// The embedding target's input: flags, the low bytes of width - 1 and
// height - 1, quality, their high bytes, then pixel bytes. Written once for
// JPEG and once for BMP.
constexpr uint8_t kLargeFrame = 0xF8;
bool SaveEmbedInputs(const std::string &name, uint8_t flags, int width, int height,
                     const std::vector<uint8_t> &frame) {
  std::vector<uint8_t> input = {static_cast<uint8_t>(1 | flags),
                                static_cast<uint8_t>((width - 1) & 0xFF),
                                static_cast<uint8_t>((height - 1) & 0xFF),
                                75,
                                static_cast<uint8_t>((width - 1) >> 8),
                                static_cast<uint8_t>((height - 1) >> 8)};
  input.insert(input.end(), frame.begin(), frame.begin() + std::min<size_t>(frame.size(), 256));
  bool ok = Save(name + "-jpeg", input.data(), input.size());
  input[0] &= static_cast<uint8_t>(~1);
  return ok && Save(name + "-bmp", input.data(), input.size());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUT_DIR CHAIN.pem SIGNER.key\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const std::string chain = ReadText(argv[2]), key = ReadText(argv[3]);
  quarn::WatermarkModule &module = quarn::fuzz::FuzzModule();
  struct Size {
    int width, height;
  } const sizes[] = {{8, 8}, {17, 9}, {33, 31}, {64, 48}, {96, 72}};
  bool ok = true;
  for (const Size &s : sizes) {
    for (bool packed : {false, true}) {
      if (packed && s.width % 2 != 0) continue;
      const std::vector<uint8_t> frame = Frame(s.width, s.height, packed ? 2 : 3);
      const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height) +
                               (packed ? "-packed" : "");
      // Packed frames stand bottom row first, 24-bit frames top row first.
      const quarn::FrameLayout layout{
          s.width, s.height, packed ? quarn::PixelFormat::Yuy2 : quarn::PixelFormat::Bgr24,
          packed ? quarn::RowOrder::BottomFirst : quarn::RowOrder::TopFirst};
      quarn::Embedding failure;
      for (int quality : {10, 50, 90, 100}) {
        const int32_t n =
            quarn::ComposeWatermarkedJpeg(module, frame.data(), layout, quality, failure);
        ok = ok && n > 0 &&
             Save(out + "/jpeg/" + name + "-q" + std::to_string(quality) + ".jpg",
                  module.StreamBuffer.data, static_cast<size_t>(n));
      }
      // One sealed still of each size, so that the seal segment is in play.
      const uint8_t seed[quarn::kSealSeedBytes] = {1};
      ok = ok && quarn::SetSealKey(module.Seal, seed, sizeof seed);
      const int32_t sealed =
          quarn::ComposeWatermarkedJpeg(module, frame.data(), layout, 50, failure);
      ok = ok && sealed > 0 &&
           Save(out + "/jpeg/" + name + "-sealed.jpg", module.StreamBuffer.data,
                static_cast<size_t>(sealed));
      quarn::SetSealKey(module.Seal, nullptr, 0);
      // And one signed, so that the manifest's segments are.
      ok = ok && quarn::SetClaimSigner(module.Seal.signer, chain.c_str(), key.c_str()).refusal ==
                     quarn::SignerRefusal::None;
      const int32_t signed_ =
          quarn::ComposeWatermarkedJpeg(module, frame.data(), layout, 50, failure);
      ok = ok && signed_ > 0 &&
           Save(out + "/jpeg/" + name + "-signed.jpg", module.StreamBuffer.data,
                static_cast<size_t>(signed_));
      quarn::SetClaimSigner(module.Seal.signer, nullptr, nullptr);
      uint8_t header[quarn::kBmpHeaderBytes];
      const int32_t pixels =
          quarn::ComposeWatermarkedBmp(module, frame.data(), layout, header, failure);
      if (pixels > 0) {
        std::vector<uint8_t> file(header, header + sizeof header);
        file.insert(file.end(), module.FrameBuffer.data, module.FrameBuffer.data + pixels);
        ok = ok && Save(out + "/bmp/" + name + ".bmp", file.data(), file.size());
      }
      ok = ok && SaveEmbedInputs(out + "/embed/" + name, packed ? 2 : 0, s.width, s.height, frame);
    }
  }
  // A frame larger than the working buffers' first capacity.
  ok = ok && SaveEmbedInputs(out + "/embed/800x600", kLargeFrame, 800, 600, Frame(64, 48, 3));
  if (!ok) std::fprintf(stderr, "%s: cannot write the seeds into %s\n", argv[0], out.c_str());
  return ok ? 0 : 1;
}
