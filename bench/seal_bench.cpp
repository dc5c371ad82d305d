// Sealed stills against unsealed ones: the exported embedders with and
// without a key, a JPEG signed with a C2PA manifest and a BMP with its
// manifest in a sidecar against unsigned ones, the check of a seal alone
// against reading the file and one pass of BLAKE2b over it, and the check
// of a signed JPEG against the check of the same still unsigned and one
// signature verification. At 1920x1080, in the memory-backed folder.
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "QuarnWatermark.h"
#include "bench_frames.h"
#include "codec_bench.h"
#include "module/watermark_module.h"
#include "seal/manifest_check.h"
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

// An Ed25519 signer's folder (chain.pem, signer.key, root.pem) that openssl
// makes, as the tests' chains are made, once for the run; "" when it could
// not.
const std::string &BenchSignerFolder() {
  static const std::string folder = [] {
    const std::string made = MemoryFolder() + "/signer";
    const std::string command = "bash " QUARN_C2PA_ORACLE "/make-chain.sh ed25519 good '" +
                                made + "'";
    return std::system(command.c_str()) == 0 ? made : std::string();
  }();
  return folder;
}

bool SetBenchSigner() {
  const std::string &folder = BenchSignerFolder();
  if (folder.empty()) return false;
  const std::string chain = ReadText(folder + "/chain.pem");
  const std::string key = ReadText(folder + "/signer.key");
  return QuarnSetSigner(chain.c_str(), key.c_str()) == 1;
}

// Writes the JPEG still at path, signed by the bench signer or not, and
// makes the signer's root the only anchor of keys.
bool WriteTrustedStill(bool signed_, const std::string &path, SealKeys &keys) {
  const bool written = SetBenchSigner() && (signed_ || QuarnSetSigner(nullptr, nullptr) == 1) &&
                       Embed(true, path);
  QuarnSetSigner(nullptr, nullptr);
  const std::string root = ReadText(BenchSignerFolder() + "/root.pem");
  return written && SetTrustAnchors(keys.anchors, root.c_str());
}

// The least a signed still's check adds to an unsigned one's: one Ed25519
// verification of a message of a claim's size.
struct OneVerification {
  EVP_PKEY *key = nullptr;
  uint8_t message[600] = {};
  uint8_t signature[64] = {};
  OneVerification() {
    const uint8_t seed[32] = {0x5E};
    EVP_PKEY *secret = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
    uint8_t publicKey[32];
    size_t n = sizeof publicKey, signatureBytes = sizeof signature;
    EVP_PKEY_get_raw_public_key(secret, publicKey, &n);
    key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, n);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, secret);
    EVP_DigestSign(context, signature, &signatureBytes, message, sizeof message);
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(secret);
  }
  ~OneVerification() { EVP_PKEY_free(key); }
  bool Run() const {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool verified =
        EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestVerify(context, signature, sizeof signature, message, sizeof message) == 1;
    EVP_MD_CTX_free(context);
    return verified;
  }
};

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
  // A signed still's check as the library makes it, its chain trusted
  // (the verdict reads the still once and checks the watermark and the
  // manifest on the same bytes), against the unsigned still's check plus
  // one verification.
  for (bool signed_ : {true, false}) {
    const std::string path = MemoryFolder() + (signed_ ? "/checked-signed.jpeg"
                                                       : "/checked-unsigned.jpeg");
    Register("credentials_check", signed_ ? "ours" : "unsigned+verify",
             kSealSize.name() + "/jpeg", kSealSize.pixels(), [=](benchmark::State &state) {
               SealKeys keys;
               if (!WriteTrustedStill(signed_, path, keys)) state.SkipWithError("no still");
               const std::string root = ReadText(BenchSignerFolder() + "/root.pem");
               if (signed_ && QuarnSetTrustAnchors(root.c_str()) != 1) {
                 state.SkipWithError("no anchors");
               }
               const OneVerification verification;
               const int expected = signed_ ? QUARN_MANIFEST_TRUSTED : QUARN_MANIFEST_ABSENT;
               bool verified = true;
               for (auto _ : state) {
                 QuarnVerdict verdict;
                 verdict.size = sizeof verdict;
                 verified = QuarnVerifyStill(path.c_str(), &verdict) == 1 &&
                            verdict.verdict == QUARN_VERDICT_INTACT &&
                            verdict.manifest == expected && verified;
                 if (!signed_) verified = verification.Run() && verified;
               }
               if (!verified) state.SkipWithError("the still did not check as it should");
               QuarnSetTrustAnchors(nullptr);
               ReleaseSealKeys(keys);
             });
  }
  // The manifest's check alone against its floor: reading the still,
  // SHA-256 over it and one verification. What lies between is the
  // store's and the certificates' parsing and the chain.
  for (bool manifest : {true, false}) {
    const std::string path = MemoryFolder() + "/manifest-signed.jpeg";
    Register("credentials_manifest", manifest ? "ours" : "read+sha256+verify",
             kSealSize.name() + "/jpeg", kSealSize.pixels(), [=](benchmark::State &state) {
               SealKeys keys;
               if (!WriteTrustedStill(true, path, keys)) state.SkipWithError("no still");
               const OneVerification verification;
               std::vector<uint8_t> bytes;
               bool held = true;
               uint8_t digest[32];
               for (auto _ : state) {
                 const size_t n = ReadWhole(path, bytes);
                 if (manifest) {
                   held = CheckJpegManifest(keys, bytes.data(), n).state ==
                              ManifestState::Trusted && held;
                 } else {
                   EVP_Digest(bytes.data(), n, digest, nullptr, EVP_sha256(), nullptr);
                   held = verification.Run() && held;
                 }
               }
               if (!held) state.SkipWithError("the still did not check as it should");
               ReleaseSealKeys(keys);
             });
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
