// Sealed stills against unsealed ones: the exported embedders with and
// without a key, a JPEG signed with a C2PA manifest and a BMP with its
// manifest in a sidecar against unsigned ones,
// and the check of a seal alone against reading the file and one pass of
// BLAKE2b over it. At 1920x1080, in the memory-backed folder.
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "QuarnWatermark.h"
#include "bench_frames.h"
#include "codec_bench.h"
#include "module/watermark_module.h"
#include "seal/still_seal_check.h"

namespace quarn::bench {

namespace {

constexpr FrameSize kSealSize{1920, 1080};
constexpr int kSealQuality = 75;
const uint8_t kSeed[32] = {0x5E, 0xA1};

size_t ReadAndHash(const std::string &path, std::vector<uint8_t> &bytes, uint8_t *digest) {
  const size_t got = ReadWhole(path, bytes);
  crypto_generichash(digest, 64, bytes.data(), got, nullptr, 0);
  return got;
}

bool Embed(bool jpeg, const std::string &path) {
  const std::vector<uint8_t> &frame = PhotoFrame(kSealSize);
  return (jpeg ? QuarnEmbedWatermark_Jpg(frame.data(), kSealSize.width, kSealSize.height, 0, 0,
                                         kSealQuality, path.c_str())
               : QuarnEmbedWatermark_Bmp(frame.data(), kSealSize.width, kSealSize.height, 0, 1,
                                         path.c_str())) == 1;
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An Ed25519 signer that openssl makes, as the tests' chains are made, once
// for the run.
bool SetBenchSigner() {
  static const std::string folder = [] {
    const std::string made = MemoryFolder() + "/signer";
    const std::string command = "bash " QUARN_C2PA_ORACLE "/make-chain.sh ed25519 good '" +
                                made + "'";
    return std::system(command.c_str()) == 0 ? made : std::string();
  }();
  if (folder.empty()) return false;
  const std::string chain = ReadText(folder + "/chain.pem");
  const std::string key = ReadText(folder + "/signer.key");
  return QuarnSetSigner(chain.c_str(), key.c_str()) == 1;
}

}  // namespace

void RegisterSealBenchmarks() {
  // A signed BMP still is saved with its manifest in a sidecar, an unsigned
  // one without: each case saves over its own pair.
  for (bool jpeg : {true, false}) {
    const std::string format = jpeg ? "jpeg" : "bmp";
    for (bool signed_ : {true, false}) {
      const std::string path =
          MemoryFolder() + (signed_ ? "/signed." : "/unsigned.") + format;
      Register("credentials_" + format, signed_ ? "ours" : "unsigned",
               kSealSize.name() + "/" + format, kSealSize.pixels(),
               [=](benchmark::State &state) {
                 if (signed_ && !SetBenchSigner()) state.SkipWithError("no signer");
                 for (auto _ : state) {
                   if (!Embed(jpeg, path)) state.SkipWithError("the still was not written");
                 }
                 QuarnSetSigner(nullptr, nullptr);
               });
    }
  }
  for (bool jpeg : {true, false}) {
    const std::string format = jpeg ? "jpeg" : "bmp";
    const std::string caseName = kSealSize.name() + "/" + format;
    const std::string group = jpeg ? "seal_jpeg" : "seal_bmp";
    const std::string path = MemoryFolder() + "/sealed." + format;
    for (bool sealed : {true, false}) {
      Register(group, sealed ? "ours" : "unsealed", caseName, kSealSize.pixels(),
               [=](benchmark::State &state) {
                 QuarnSetSealKey(sealed ? kSeed : nullptr, 32);
                 for (auto _ : state) {
                   if (!Embed(jpeg, path)) state.SkipWithError("the still was not written");
                 }
                 QuarnSetSealKey(nullptr, 0);
               });
    }
    Register("seal_check", "ours", caseName, kSealSize.pixels(), [=](benchmark::State &state) {
      QuarnSetSealKey(kSeed, 32);
      Embed(jpeg, path);
      QuarnSetSealKey(nullptr, 0);
      WatermarkModule module;
      SealCheck check;
      for (auto _ : state) {
        if (!CheckStillSeal(module, path.c_str(), check)) state.SkipWithError("unreadable");
      }
      if (check.state != SealState::Untrusted) state.SkipWithError("the seal did not hold");
      StopModule(module);
    });
    // The least a check can do: read the file, hash it once, and, in the
    // second variant, verify one signature of a message of a record's size.
    for (bool verify : {false, true}) {
      Register("seal_check", verify ? "read+hash+verify" : "read+hash", caseName,
               kSealSize.pixels(), [=](benchmark::State &state) {
                 QuarnSetSealKey(kSeed, 32);
                 Embed(jpeg, path);
                 QuarnSetSealKey(nullptr, 0);
                 uint8_t publicKey[32], secretKey[64], message[200] = {}, signature[64];
                 crypto_sign_seed_keypair(publicKey, secretKey, kSeed);
                 crypto_sign_detached(signature, nullptr, message, sizeof message, secretKey);
                 std::vector<uint8_t> bytes;
                 uint8_t digest[64];
                 for (auto _ : state) {
                   benchmark::DoNotOptimize(ReadAndHash(path, bytes, digest));
                   if (verify) {
                     benchmark::DoNotOptimize(crypto_sign_verify_detached(
                         signature, message, sizeof message, publicKey));
                   }
                 }
               });
    }
  }
}

}  // namespace quarn::bench
