// Content Credentials: the signer and its certificate profile, JPEG stills
// signed with a C2PA manifest, and the reference SDK reading them. The
// chains are made by Debian's openssl command (tests/c2pa/make-chain.sh),
// not by the library, and the SDK (tests/c2pa/sdk.mjs) judges the stills.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "jpeg/jpeg_extract.h"
#include "module/module_memory.h"
#include "platform/worker_threads.h"
#include "jpeg_test_codec.h"
#include "seal/c2pa_manifest.h"
#include "seal/claim_signer.h"
#include "seal/jpeg_manifest.h"
#include "seal/manifest_check.h"
#include "support/reference_sdk.h"
#include "support/test_support.h"
#include "verdict/still_verdict.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::MakeChain;
using testing::SdkReads;

// Large enough for every logo position to have the votes "intact" needs.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The same watermark from every module, so that stills compare.
Bytes ComposeJpeg(WatermarkModule &module) {
  return testing::ComposePhotoJpeg(module, kWidth, kHeight, 90, 5);
}

struct ProfileCase {
  const char *key;
  const char *variant;
  SignerRefusal refusal;
  ProfileFault fault;
};

TEST(ClaimSigner, TakesChainsInTheProfileAndRefusesEveryOtherVariant) {
  const ProfileCase cases[] = {
      {"ed25519", "good", SignerRefusal::None, ProfileFault::None},
      {"es256", "document", SignerRefusal::None, ProfileFault::None},
      {"es384", "c2pa-eku", SignerRefusal::None, ProfileFault::None},
      {"es256", "no-eku", SignerRefusal::Profile, ProfileFault::NoSigningPurpose},
      {"es256", "any-eku", SignerRefusal::Profile, ProfileFault::NoSigningPurpose},
      {"ed25519", "server-auth", SignerRefusal::Profile, ProfileFault::NoSigningPurpose},
      {"es256", "ca-true", SignerRefusal::Profile, ProfileFault::CertificateAuthority},
      {"ed25519", "no-aki", SignerRefusal::Profile, ProfileFault::NoAuthorityKeyId},
      {"es256", "expired", SignerRefusal::Profile, ProfileFault::NotValidNow},
  };
  for (const ProfileCase &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.variant);
    const auto chain = MakeChain(c.key, c.variant);
    testing::StartedModule module;
    const SignerResult result =
        SetClaimSigner(module->Seal.signer, chain->chain.c_str(), chain->key.c_str());
    EXPECT_EQ(c.refusal, result.refusal);
    EXPECT_EQ(c.fault, result.profile);
    EXPECT_EQ(c.refusal == SignerRefusal::None, module->Seal.signer.key != nullptr);
    if (c.refusal == SignerRefusal::None) {
      // The signer and its intermediate, the root left to the verifier.
      EXPECT_EQ(2, module->Seal.signer.certificateCount);
    }
  }
}

TEST(ClaimSigner, ARefusedSignerLeavesNoneSigning) {
  const auto chain = MakeChain("ed25519", "good");
  const auto other = MakeChain("ed25519", "good");
  testing::StartedModule module;
  ClaimSigner &signer = module->Seal.signer;
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(signer, chain->chain.c_str(), chain->key.c_str()).refusal);
  EXPECT_EQ(SignerRefusal::KeyMismatch,
            SetClaimSigner(signer, chain->chain.c_str(), other->key.c_str()).refusal);
  EXPECT_EQ(nullptr, signer.key);
  EXPECT_EQ(SignerRefusal::NoCertificate,
            SetClaimSigner(signer, "no certificate", chain->key.c_str()).refusal);
  EXPECT_EQ(SignerRefusal::NoKey, SetClaimSigner(signer, chain->chain.c_str(), "").refusal);
  EXPECT_EQ(SignerRefusal::NoKey,
            SetClaimSigner(signer, chain->chain.c_str(), chain->root.c_str()).refusal);
  EXPECT_EQ(SignerRefusal::NoKey, SetClaimSigner(signer, chain->chain.c_str(), nullptr).refusal);
  EXPECT_EQ(nullptr, signer.key);
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(signer, chain->chain.c_str(), chain->key.c_str()).refusal);
  EXPECT_EQ(SignerRefusal::None, SetClaimSigner(signer, nullptr, nullptr).refusal);
  EXPECT_EQ(nullptr, signer.key);
  EXPECT_EQ(0, signer.certificateCount);
}

std::string Hex(const uint8_t *bytes, size_t n) {
  std::string hex;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

// A module whose signer is an Ed25519 chain that openssl made.
struct SigningModule {
  std::unique_ptr<testing::MadeChain> chain = MakeChain("ed25519", "good");
  testing::StartedModule module;
  SigningModule() {
    EXPECT_EQ(SignerRefusal::None,
              SetClaimSigner(module->Seal.signer, chain->chain.c_str(), chain->key.c_str())
                  .refusal);
  }
};

// An Ed25519 signer signs as libcrypto does with the same PEM key: the
// same deterministic signature, over claims of several lengths.
TEST(ClaimSigner, SignsEd25519AsLibcryptoDoesWithTheSameKey) {
  SigningModule signing;
  const auto &chain = signing.chain;
  WatermarkModule &module = *signing.module;
  BIO *bio = BIO_new_mem_buf(chain->key.c_str(), -1);
  EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(nullptr, key);
  for (size_t n : {size_t{0}, size_t{1}, size_t{600}, size_t{70000}}) {
    SCOPED_TRACE(n);
    Bytes claim(n);
    for (size_t i = 0; i < n; ++i) claim[i] = uint8_t(i * 31 + 7);
    uint8_t ours[kMostClaimSignatureBytes] = {};
    ASSERT_EQ(64u, SignClaim(module.Seal.signer, claim.data(), n, ours));
    uint8_t theirs[64];
    size_t theirBytes = sizeof theirs;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ASSERT_EQ(1, EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key));
    ASSERT_EQ(1, EVP_DigestSign(context, theirs, &theirBytes, claim.data(), n));
    EVP_MD_CTX_free(context);
    EXPECT_EQ(Hex(theirs, theirBytes), Hex(ours, 64));
  }
  EVP_PKEY_free(key);
}

struct ManifestCase {
  int algorithm;
  std::vector<int32_t> certificateBytes;
  uint64_t exclusionStart, exclusionLength;
  bool sign;
  const char *sha256;  // of the whole store
};

// The store's bytes for fixed inputs are fixed: definite lengths and the
// shortest head of every number, around each boundary of a head's width
// (23/24 bytes, 0xFF/0x100, 0xFFFF/0x10000, 2^32), a single certificate as
// a bare string and a chain as an array, the algorithm's negative label.
// Ed25519 signs deterministically, so its signature is held too; ECDSA's
// is left as zeros.
TEST(ManifestStore, EncodesFixedInputsToTheSameBytes) {
  const ManifestCase cases[] = {
      {kCoseEdDsa, {23}, 0, 23, true,
       "8aecbb1a25bf47264eef1133bb1d2fb58765f921bb59cccbbb4811f5d409acb8"},
      {kCoseEdDsa, {24, 255, 256}, 0xFF, 0x100, true,
       "83a514c6c48d466722844e777916ff7f5cbd298d1e40c4a66318b83824e96096"},
      {kCoseEs256, {65535}, 0xFFFF, 0x10000, false,
       "793df4360451e1f4f0da6c5c4e8952cfd900634724ca90466297c878e2e72bbc"},
      {kCoseEs384, {65536, 300}, uint64_t{1} << 32, 0xFFFFFFFF, false,
       "ddae45f86840e13791e41fb9a78cb8b8092f4599184729c0a28b330755764692"},
  };
  for (const ManifestCase &c : cases) {
    SCOPED_TRACE(c.sha256);
    testing::StartedModule module;
    ClaimSigner &signer = module->Seal.signer;
    size_t chainBytes = 0;
    for (int32_t n : c.certificateBytes) {
      signer.certificateBytes[signer.certificateCount++] = n;
      chainBytes += size_t(n);
    }
    signer.chain = static_cast<uint8_t *>(AllocateBytes(chainBytes));
    for (size_t i = 0; i < chainBytes; ++i) signer.chain[i] = uint8_t(i * 7 + 3);
    signer.algorithm = c.algorithm;
    // The Ed25519 key as the signer keeps it: libsodium's secret key of
    // the seed 1, 2, ..., 32. The hashes were taken with libcrypto signing
    // from that seed, so they hold libsodium's signature to libcrypto's.
    uint8_t seed[crypto_sign_SEEDBYTES], publicKey[crypto_sign_PUBLICKEYBYTES];
    for (int i = 0; i < 32; ++i) seed[i] = uint8_t(i + 1);
    signer.keyBytes = crypto_sign_SECRETKEYBYTES;
    signer.key = static_cast<uint8_t *>(AllocateSecretBytes(crypto_sign_SECRETKEYBYTES));
    crypto_sign_seed_keypair(publicKey, signer.key, seed);
    sodium_mprotect_noaccess(signer.key);
    DataBinding binding;
    for (int i = 0; i < kSha256Bytes; ++i) binding.hash[i] = uint8_t(0xA0 + i);
    binding.exclusionStart = c.exclusionStart;
    binding.exclusionLength = c.exclusionLength;
    ByteSink store;
    ASSERT_TRUE(ComposeManifestStore(signer, "urn:c2pa:0f8e5a52-3c1d-4b7e-9a60-2d4c8b1e7f35",
                                     binding, 1767139200, c.sign, store));
    uint8_t hash[kSha256Bytes];
    SHA256(store.data(), store.size(), hash);
    EXPECT_EQ(c.sha256, Hex(hash, sizeof hash));
  }
}

// A signer's stores differ in size only by the exclusion's numbers, so a
// JPEG still's store is laid out by the signer's first save alone: across
// every width of their encodings, other labels and other times, the
// store's size less those numbers' bytes stays the same.
TEST(ManifestStore, DiffersInSizeOnlyByTheExclusionsNumbers) {
  SigningModule signing;
  WatermarkModule &module = *signing.module;
  struct StoreCase {
    uint64_t start, length;
    const char *label;
    int64_t signedAt;
  };
  const StoreCase cases[] = {
      {20, 0, "urn:c2pa:0f8e5a52-3c1d-4b7e-9a60-2d4c8b1e7f35", 1767139200},
      {0, 23, "urn:c2pa:ffffffff-ffff-4fff-bfff-ffffffffffff", 0},
      {24, 24, "urn:c2pa:00000000-0000-4000-8000-000000000000", 253402300799},
      {0xFF, 0x100, "urn:c2pa:0f8e5a52-3c1d-4b7e-9a60-2d4c8b1e7f35", 1767139200},
      {0x100, 0xFFFF, "urn:c2pa:0f8e5a52-3c1d-4b7e-9a60-2d4c8b1e7f35", 1767139200},
      {0xFFFF, 0x10000, "urn:c2pa:0f8e5a52-3c1d-4b7e-9a60-2d4c8b1e7f35", 1767139200},
      {0x10000, 0xFFFFFFFF, "urn:c2pa:0f8e5a52-3c1d-4b7e-9a60-2d4c8b1e7f35", 1767139200},
      {uint64_t{1} << 32, uint64_t{1} << 32, "urn:c2pa:0f8e5a52-3c1d-4b7e-9a60-2d4c8b1e7f35",
       1767139200},
  };
  size_t fixedBytes = 0;
  for (const StoreCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.length));
    DataBinding binding{};
    binding.exclusionStart = c.start;
    binding.exclusionLength = c.length;
    ByteSink store;
    ASSERT_TRUE(
        ComposeManifestStore(module.Seal.signer, c.label, binding, c.signedAt, false, store));
    const size_t bytes =
        store.size() - CborUnsignedBytes(c.start) - CborUnsignedBytes(c.length);
    if (fixedBytes == 0) fixedBytes = bytes;
    EXPECT_EQ(fixedBytes, bytes);
  }
}

// Every still of one signer reads as signed and unchanged: the first,
// which lays the signer's store out, the ones after it, which do not, and
// a frame large enough to be encoded in stripes on the worker threads.
TEST(JpegManifest, EveryStillOfASignerReadsTrusted) {
  SigningModule signing;
  const auto &chain = signing.chain;
  WatermarkModule &module = *signing.module;
  ASSERT_TRUE(SetTrustAnchors(module.Seal.anchors, chain->root.c_str()));
  for (int threads : {1, 1, 4}) {
    SCOPED_TRACE(threads);
    ASSERT_TRUE(SetWorkerThreads(threads));
    const Bytes still = testing::ComposePhotoJpeg(module, 1920, 1080, 75, 3);
    SetWorkerThreads(1);
    EXPECT_NE(0u, module.Seal.signer.storeBytes);
    const ManifestCheck check = CheckJpegManifest(module.Seal, still.data(), still.size());
    EXPECT_EQ(ManifestState::Trusted, check.state);
    bool matched = false;
    for (int i = 0; i < check.codeCount; ++i) {
      matched = matched || std::strcmp(check.codes[i], "assertion.dataHash.match") == 0;
    }
    EXPECT_TRUE(matched);
  }
}

// The APP11 segments from the JFIF header on, as (offset, length) pairs.
std::vector<std::pair<size_t, size_t>> ManifestSegments(const Bytes &still) {
  std::vector<std::pair<size_t, size_t>> segments;
  for (size_t at = 20; at + 4 <= still.size() && still[at] == 0xFF && still[at + 1] == 0xEB;) {
    const size_t length = 2 + (size_t{still[at + 2]} << 8 | still[at + 3]);
    segments.emplace_back(at, length);
    at += length;
  }
  return segments;
}

TEST(JpegManifest, IsTheUnsignedStillWithItsSegmentsAfterTheJfifHeader) {
  for (const char *variant : {"good", "large"}) {
    SCOPED_TRACE(variant);
    const auto chain = MakeChain("es256", variant);
    testing::StartedModule plain;
    testing::StartedModule signing;
    ASSERT_EQ(SignerRefusal::None,
              SetClaimSigner(signing->Seal.signer, chain->chain.c_str(), chain->key.c_str())
                  .refusal);
    const Bytes unsigned_ = ComposeJpeg(*plain);
    const Bytes still = ComposeJpeg(*signing);
    const auto segments = ManifestSegments(still);
    ASSERT_FALSE(segments.empty());
    // The large chain does not fit one segment; each segment repeats the
    // store box's header and counts on from 1.
    EXPECT_EQ(std::strcmp(variant, "large") == 0, segments.size() > 1);
    Bytes store;
    for (size_t i = 0; i < segments.size(); ++i) {
      const uint8_t *data = &still[segments[i].first + 4];
      EXPECT_TRUE(IsManifestSegmentData(data, segments[i].second - 4));
      EXPECT_EQ(0, std::memcmp(data, "JP\0\1", 4));
      EXPECT_EQ(i + 1, size_t(data[4]) << 24 | data[5] << 16 | data[6] << 8 | data[7]);
      if (i == 0) store.assign(data + 8, data + 16);
      store.insert(store.end(), data + 16, data + segments[i].second - 4);
    }
    EXPECT_EQ(store.size(), size_t(store[0]) << 24 | store[1] << 16 | store[2] << 8 | store[3]);
    EXPECT_EQ(0, std::memcmp(&store[4], "jumb", 4));

    const size_t end = segments.back().first + segments.back().second;
    Bytes withoutManifest = still;
    withoutManifest.erase(withoutManifest.begin() + 20, withoutManifest.begin() + long(end));
    EXPECT_EQ(unsigned_, withoutManifest);
    EXPECT_EQ(testing::DecodePixels(testing::StreamOf(unsigned_)),
              testing::DecodePixels(testing::StreamOf(still)));
    // The layout rule takes the manifest's segments as the encoder's own.
    QuarnVerdict verdict;
    VerifyStillBytes(*signing, still.data(), int64_t(still.size()), verdict);
    EXPECT_EQ(QUARN_REASON_INTACT, verdict.reason) << verdict.reasonText;
  }
}

TEST(ReferenceSdk, ReadsOurStillsAsTrustedUntrustedOrEdited) {
  const auto stranger = MakeChain("ed25519", "good");  // an anchor that signed none
  for (const char *key : {"ed25519", "es256", "es384"}) {
    SCOPED_TRACE(key);
    const auto chain = MakeChain(key, "good");
    testing::StartedModule module;
    ASSERT_EQ(SignerRefusal::None,
              SetClaimSigner(module->Seal.signer, chain->chain.c_str(), chain->key.c_str())
                  .refusal);
    const Bytes still = ComposeJpeg(*module);
    const std::string path = chain->dir.File("still.jpg");
    testing::WriteBytes(path, still);

    const nlohmann::json trusted = SdkReads(path, chain->RootPath());
    EXPECT_EQ("Trusted", trusted.value("state", "")) << trusted.dump();
    for (const char *code : {"claimSignature.validated", "assertion.dataHash.match",
                             "signingCredential.trusted"}) {
      EXPECT_TRUE(testing::SdkSays(trusted, "success", code)) << code << " " << trusted.dump();
    }
    EXPECT_TRUE(trusted.value("failure", nlohmann::json::array()).empty()) << trusted.dump();

    const nlohmann::json untrusted = SdkReads(path, stranger->RootPath());
    EXPECT_TRUE(testing::SdkSays(untrusted, "failure", "signingCredential.untrusted")) << untrusted.dump();
    EXPECT_TRUE(testing::SdkSays(untrusted, "success", "assertion.dataHash.match")) << untrusted.dump();

    // A byte of the picture, of the trailer and of the JFIF header.
    const auto segments = ManifestSegments(still);
    ASSERT_FALSE(segments.empty());
    const size_t pictureAt = (segments.back().first + segments.back().second + still.size()) / 2;
    for (size_t at : {pictureAt, still.size() - 1, size_t{10}}) {
      Bytes edited = still;
      edited[at] ^= 0x01;
      testing::WriteBytes(path, edited);
      const nlohmann::json read = SdkReads(path, chain->RootPath());
      EXPECT_EQ("Invalid", read.value("state", "")) << at << " " << read.dump();
      EXPECT_TRUE(testing::SdkSays(read, "failure", "assertion.dataHash.mismatch")) << at << " " << read.dump();
    }
  }
}

// A signer set as SetClaimSigner would set it, but without its checks, so
// that stills can be signed with certificates it refuses.
void SetUncheckedSigner(ClaimSigner &signer, const testing::MadeChain &made, int algorithm) {
  ReleaseClaimSigner(signer);
  BIO *bio = BIO_new_mem_buf(made.chain.c_str(), -1);
  Bytes chain;
  while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char *der = nullptr;
    const int n = i2d_X509(certificate, &der);
    chain.insert(chain.end(), der, der + n);
    signer.certificateBytes[signer.certificateCount++] = n;
    OPENSSL_free(der);
    X509_free(certificate);
  }
  BIO_free(bio);
  signer.chain = static_cast<uint8_t *>(AllocateBytes(chain.size()));
  std::memcpy(signer.chain, chain.data(), chain.size());
  bio = BIO_new_mem_buf(made.key.c_str(), -1);
  EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  signer.keyBytes = i2d_PrivateKey(key, nullptr);
  signer.key = static_cast<uint8_t *>(AllocateSecretBytes(size_t(signer.keyBytes)));
  uint8_t *out = signer.key;
  i2d_PrivateKey(key, &out);
  sodium_mprotect_noaccess(signer.key);
  EVP_PKEY_free(key);
  signer.algorithm = algorithm;
}

// The profile the signer holds certificates to is the one the SDK demands:
// a still signed with any certificate the signer refuses reads invalid
// there, its credential invalid (or expired), even with the chain's root as
// the anchor and every hash matching.
TEST(ReferenceSdk, DistrustsEveryCertificateTheSignerRefuses) {
  for (const char *variant : {"no-eku", "any-eku", "server-auth", "ca-true", "no-aki", "expired"}) {
    SCOPED_TRACE(variant);
    const auto chain = MakeChain("es256", variant);
    testing::StartedModule module;
    ASSERT_EQ(SignerRefusal::Profile,
              SetClaimSigner(module->Seal.signer, chain->chain.c_str(), chain->key.c_str())
                  .refusal);
    SetUncheckedSigner(module->Seal.signer, *chain, kCoseEs256);
    const std::string path = chain->dir.File("still.jpg");
    testing::WriteBytes(path, ComposeJpeg(*module));
    const nlohmann::json read = SdkReads(path, chain->RootPath());
    EXPECT_EQ("Invalid", read.value("state", "")) << read.dump();
    const char *code = std::strcmp(variant, "expired") == 0 ? "signingCredential.expired"
                                                            : "signingCredential.invalid";
    EXPECT_TRUE(testing::SdkSays(read, "failure", code)) << read.dump();
    EXPECT_TRUE(testing::SdkSays(read, "success", "assertion.dataHash.match")) << read.dump();
  }
}

}  // namespace
}  // namespace quarn
