// The trust policy in the verdict: with trust anchors (or trusted keys, as
// the tool asks) an intact still passes only when something trusted sealed
// it; without, the watermark's verdict stands. And a BMP still's sidecar
// store, read for its check. The chains are made by Debian's openssl
// command (tests/c2pa/make-chain.sh), never by the library.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "seal/c2pa_manifest.h"
#include "seal/claim_signer.h"
#include "seal/manifest_check.h"
#include "seal/seal_keys.h"
#include "still/bmp_still_save.h"
#include "support/loaded_library.h"
#include "support/reference_sdk.h"
#include "support/test_support.h"
#include "verdict/still_verdict.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MakeChain;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

Bytes Seed(uint8_t value) { return Bytes(32, value); }

Bytes PublicKeyOf(const Bytes &seed) {
  Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
  uint8_t secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(publicKey.data(), secret, seed.data());
  sodium_memzero(secret, sizeof secret);
  return publicKey;
}

// A JPEG still of the photo frame, sealed with seed's key when one is given.
Bytes ComposeJpeg(const Bytes &seed = {}) {
  testing::StartedModule module;
  if (!seed.empty()) {
    EXPECT_TRUE(SetSealKey(module->Seal, seed.data(), 32));
  }
  return testing::ComposePhotoJpeg(*module, kWidth, kHeight, 90, 5);
}

QuarnVerdict Judge(WatermarkModule &module, const Bytes &still) {
  QuarnVerdict verdict;
  VerifyStillBytes(module, still.data(), int64_t(still.size()), verdict);
  return verdict;
}

// The still without its APP11 segments, as jpegtran without -copy all
// leaves it.
Bytes WithoutManifest(Bytes still) {
  size_t at = 2;
  while (at + 4 <= still.size() && still[at] == 0xFF && still[at + 1] != 0xDA) {
    const size_t length = 2 + (size_t{still[at + 2]} << 8 | still[at + 3]);
    if (still[at + 1] == 0xEB) {
      still.erase(still.begin() + long(at), still.begin() + long(at + length));
    } else {
      at += length;
    }
  }
  return still;
}

struct PolicyCase {
  const char *what;
  Bytes still;
  const char *withPolicy;  // the reason's name under the policy
  const char *withoutPolicy;
};

// The policy turns only "intact" into a failure of its own, and never
// softens a still the watermark or a seal finds altered.
TEST(TrustPolicy, FailsAnIntactStillThatNothingTrustedSeals) {
  const Bytes trusted = Seed(7);
  const Bytes sealed = ComposeJpeg(trusted);
  Bytes sealedEdited = sealed;
  sealedEdited[sealedEdited.size() - 30] ^= 0x01;  // the trailer's chain
  // An APP1 segment after the JFIF header.
  Bytes unsealedEdited = ComposeJpeg();
  const uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x04, 0x00, 0x00};
  unsealedEdited.insert(unsealedEdited.begin() + 20, std::begin(app1), std::end(app1));
  const PolicyCase cases[] = {
      {"unsealed", ComposeJpeg(), "not-sealed", "intact"},
      {"sealed by the trusted key", sealed, "intact", "intact"},
      {"sealed by another key", ComposeJpeg(Seed(9)), "seal-untrusted", "intact"},
      {"sealed, then edited", sealedEdited, "seal-mismatch", "seal-mismatch"},
      {"unsealed, then edited", unsealedEdited, "segment-added", "segment-added"},
  };
  testing::StartedModule module;
  const Bytes publicKey = PublicKeyOf(trusted);
  ASSERT_TRUE(SetTrustedKeys(module->Seal, publicKey.data(), 1));
  for (bool policy : {true, false}) {
    module->Seal.trustPolicy = policy;
    for (const PolicyCase &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (policy ? ", policy" : ", no policy"));
      const QuarnVerdict verdict = Judge(*module, c.still);
      EXPECT_STREQ(policy ? c.withPolicy : c.withoutPolicy, verdict.reasonName)
          << verdict.reasonText;
      if (std::strcmp(verdict.reasonName, "not-sealed") == 0 ||
          std::strcmp(verdict.reasonName, "seal-untrusted") == 0) {
        EXPECT_EQ(QUARN_VERDICT_UNVERIFIABLE, verdict.verdict);
      }
      EXPECT_EQ(verdict.verdict == QUARN_VERDICT_INTACT ? 1 : 0, verdict.passed);
      EXPECT_EQ(QUARN_MANIFEST_ABSENT, verdict.manifest);
      EXPECT_STREQ("", verdict.manifestCodes);
    }
  }
}

// A BMP still NAME.bmp on disk, unsealed, and where its sidecar lies.
class SidecarStill : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes frame = testing::MakePhotoFrame(kWidth, kHeight);
    ASSERT_EQ(EmbedStatus::Saved,
              EmbedBmp(*module_, frame.data(),
                       testing::Bgr24Frame(kWidth, kHeight, RowOrder::TopFirst), still_.c_str())
                  .status);
  }
  QuarnVerdict Verify() {
    QuarnVerdict verdict;
    VerifyStill(*module_, still_.c_str(), verdict);
    return verdict;
  }

  testing::TempDir dir_;
  testing::StartedModule module_;
  const std::string still_ = dir_.File("frame.bmp");
  const std::string sidecar_ = dir_.File("frame.c2pa");
};

// A sidecar that cannot be the still's store reads as what it is: the
// still's Content Credentials are there but cannot be reached.
TEST_F(SidecarStill, RefusesALinkASpecialFileAndAStoreBeyondTheBound) {
  EXPECT_STREQ("intact", Verify().reasonName);
  EXPECT_EQ(QUARN_MANIFEST_ABSENT, Verify().manifest);

  const std::string elsewhere = dir_.File("elsewhere.c2pa");
  testing::WriteBytes(elsewhere, Bytes(100, 0x5A));
  const struct {
    const char *what;
    void (*make)(const std::string &sidecar, const std::string &elsewhere);
  } cases[] = {
      {"a link to a file",
       [](const std::string &s, const std::string &e) { std::filesystem::create_symlink(e, s); }},
      {"a dangling link",
       [](const std::string &s, const std::string &e) {
         std::filesystem::create_symlink(e + ".gone", s);
       }},
      {"a folder", [](const std::string &s, const std::string &) {
         std::filesystem::create_directory(s);
       }},
      {"a pipe", [](const std::string &s, const std::string &) { mkfifo(s.c_str(), 0600); }},
      {"an empty file",
       [](const std::string &s, const std::string &) { testing::WriteBytes(s, {}); }},
      {"a file beyond the bound",
       [](const std::string &s, const std::string &) {
         testing::WriteBytes(s, Bytes(kMostSidecarStoreBytes + 1, 0));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(sidecar_);
    c.make(sidecar_, elsewhere);
    const QuarnVerdict verdict = Verify();
    EXPECT_EQ(QUARN_VERDICT_ALTERED, verdict.verdict);
    EXPECT_STREQ("seal-mismatch", verdict.reasonName);
    EXPECT_STREQ("seal does not match: manifest.inaccessible", verdict.reasonText);
    EXPECT_EQ(QUARN_MANIFEST_INVALID, verdict.manifest);
    EXPECT_STREQ("manifest.inaccessible", verdict.manifestCodes);
    EXPECT_EQ(0, verdict.passed);
  }
}

// A store whose data hash covers the whole BMP, as a sealed save writes it.
Bytes SidecarStoreFor(const ClaimSigner &signer, const Bytes &bmp) {
  DataBinding binding{};
  SHA256(bmp.data(), bmp.size(), binding.hash);
  char label[kManifestLabelChars];
  EXPECT_TRUE(NewManifestLabel(label));
  ByteSink store;
  EXPECT_TRUE(ComposeManifestStore(signer, label, binding, 1767225600, true, store));
  return Bytes(store.data(), store.data() + store.size());
}

// The sidecar's data hash is taken over every byte of the still as the
// streamed check reads it: a change the watermark passes over (a header
// field no reader looks at) breaks it.
TEST_F(SidecarStill, JudgesTheStillByItsSidecarsHashAndSigner) {
  const auto chain = MakeChain("ed25519", "good");
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(module_->Seal.signer, chain->chain.c_str(), chain->key.c_str())
                .refusal);
  Bytes bmp = testing::ReadBytes(still_);
  testing::WriteBytes(sidecar_, SidecarStoreFor(module_->Seal.signer, bmp));
  ASSERT_TRUE(SetTrustAnchors(module_->Seal.anchors, chain->root.c_str()));
  QuarnVerdict verdict = Verify();
  EXPECT_STREQ("intact", verdict.reasonName) << verdict.reasonText << " " << verdict.manifestCodes;
  EXPECT_EQ(QUARN_MANIFEST_TRUSTED, verdict.manifest) << verdict.manifestCodes;
  EXPECT_EQ(1, verdict.passed);

  bmp[38] ^= 0x01;
  testing::WriteBytes(still_, bmp);
  verdict = Verify();
  EXPECT_STREQ("seal-mismatch", verdict.reasonName);
  EXPECT_STREQ("seal does not match: assertion.dataHash.mismatch", verdict.reasonText);
  EXPECT_EQ(QUARN_MANIFEST_INVALID, verdict.manifest);
}

// Signed stills through the exports, as a host checks them: the anchors
// decide, and without them the watermark's verdict stands beside the
// manifest's findings.
TEST(TrustAnchors, DecideWhetherASignedStillPasses) {
  std::vector<uint8_t> logo = testing::DefaultLogoFile();
  testing::LoadedLibrary lib(&logo);
  ASSERT_NE(nullptr, lib.setTrustAnchors);
  EXPECT_EQ(0, lib.setTrustAnchors("no certificate"));
  EXPECT_EQ(1, lib.setTrustAnchors(nullptr));

  const auto chain = MakeChain("es256", "good");
  const auto stranger = MakeChain("ed25519", "good");
  auto setSigner = reinterpret_cast<decltype(&QuarnSetSigner)>(lib.Symbol("QuarnSetSigner"));
  ASSERT_EQ(1, setSigner(chain->chain.c_str(), chain->key.c_str()));
  const Bytes frame = testing::MakePhotoFrame(kWidth, kHeight);
  const std::string path = lib.File("still.jpg");
  ASSERT_EQ(1, lib.embedJpg(frame.data(), kWidth, kHeight, 0, 0, 90, path.c_str()));
  const Bytes still = testing::ReadBytes(path);
  auto verify = [&](const Bytes &bytes) {
    testing::WriteBytes(path, bytes);
    QuarnVerdict verdict;
    verdict.size = sizeof verdict;
    EXPECT_EQ(1, lib.verifyStill(path.c_str(), &verdict));
    return verdict;
  };

  QuarnVerdict verdict = verify(still);
  EXPECT_STREQ("intact", verdict.reasonName);
  EXPECT_EQ(QUARN_MANIFEST_UNTRUSTED, verdict.manifest);
  EXPECT_NE(nullptr, std::strstr(verdict.manifestCodes, "signingCredential.untrusted"));
  EXPECT_EQ(1, verdict.passed);

  ASSERT_EQ(1, lib.setTrustAnchors(chain->root.c_str()));
  verdict = verify(still);
  EXPECT_STREQ("intact", verdict.reasonName);
  EXPECT_EQ(QUARN_MANIFEST_TRUSTED, verdict.manifest);
  EXPECT_NE(nullptr, std::strstr(verdict.manifestCodes, "signingCredential.trusted"));
  EXPECT_STRNE("", verdict.manifestSigner);
  EXPECT_EQ(1, verdict.passed);

  Bytes edited = still;
  edited[edited.size() / 2] ^= 0x01;
  verdict = verify(edited);
  EXPECT_STREQ("seal-mismatch", verdict.reasonName);
  EXPECT_NE(nullptr, std::strstr(verdict.reasonText, "assertion.dataHash.mismatch"));
  EXPECT_EQ(QUARN_MANIFEST_INVALID, verdict.manifest);
  EXPECT_EQ(0, verdict.passed);

  verdict = verify(WithoutManifest(still));
  EXPECT_EQ(QUARN_VERDICT_UNVERIFIABLE, verdict.verdict);
  EXPECT_STREQ("not-sealed", verdict.reasonName);
  EXPECT_EQ(0, verdict.passed);

  ASSERT_EQ(1, lib.setTrustAnchors(stranger->root.c_str()));
  verdict = verify(still);
  EXPECT_EQ(QUARN_VERDICT_UNVERIFIABLE, verdict.verdict);
  EXPECT_STREQ("seal-untrusted", verdict.reasonName);
  EXPECT_EQ(QUARN_MANIFEST_UNTRUSTED, verdict.manifest);
  EXPECT_EQ(0, verdict.passed);
}

}  // namespace
}  // namespace quarn
