// The check of a still's Content Credentials: our own signed stills, those
// edited after signing, hostile stores, and the trust anchors. The chains
// are made by Debian's openssl command (tests/c2pa/make-chain.sh).
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/module_memory.h"
#include "seal/c2pa_manifest.h"
#include "seal/claim_signer.h"
#include "seal/manifest_check.h"
#include "support/reference_sdk.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MakeChain;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kJfifEnd = 20;  // where the encoder's first APP11 goes

bool HasCode(const ManifestCheck &check, const char *code) {
  for (int i = 0; i < check.codeCount; ++i) {
    if (std::strcmp(check.codes[i], code) == 0) return true;
  }
  return false;
}

std::string Codes(const ManifestCheck &check) {
  std::string all;
  for (int i = 0; i < check.codeCount; ++i) all += std::string(check.codes[i]) + " ";
  return all;
}

ManifestCheck Check(const SealKeys &keys, const Bytes &still) {
  return CheckJpegManifest(keys, still.data(), still.size());
}

// A module that signs with a chain openssl made, and the still it writes.
struct SignedStill {
  std::unique_ptr<testing::MadeChain> chain;
  testing::StartedModule module;
  Bytes still;
};

std::unique_ptr<SignedStill> SignStill(const char *key, const char *variant = "good") {
  auto made = std::make_unique<SignedStill>();
  made->chain = MakeChain(key, variant);
  EXPECT_EQ(SignerRefusal::None, SetClaimSigner(made->module->Seal.signer,
                                                made->chain->chain.c_str(),
                                                made->chain->key.c_str())
                                     .refusal);
  made->still = testing::ComposePhotoJpeg(*made->module, kWidth, kHeight, 90, 5);
  return made;
}

// The APP11 segments from the JFIF header on, as (offset, length) pairs,
// markers included.
std::vector<std::pair<size_t, size_t>> ManifestSegments(const Bytes &still) {
  std::vector<std::pair<size_t, size_t>> segments;
  for (size_t at = kJfifEnd; at + 4 <= still.size() && still[at] == 0xFF && still[at + 1] == 0xEB;) {
    const size_t length = 2 + (size_t{still[at + 2]} << 8 | still[at + 3]);
    segments.emplace_back(at, length);
    at += length;
  }
  return segments;
}

// Where a box's label (with its zero) first stands in the still.
size_t Find(const Bytes &still, const std::string &text) {
  const auto at = std::search(still.begin(), still.end(), text.begin(), text.end());
  EXPECT_NE(still.end(), at) << text;
  return size_t(at - still.begin());
}

TEST(ManifestCheck, OurStillsAreTrustedWithTheirRootAndUntrustedWithout) {
  const auto stranger = MakeChain("ed25519", "good");
  for (const auto &[key, algorithm] :
       {std::pair{"ed25519", kCoseEdDsa}, {"es256", kCoseEs256}, {"es384", kCoseEs384}}) {
    SCOPED_TRACE(key);
    const int64_t before = std::time(nullptr);
    auto made = SignStill(key);
    SealKeys &keys = made->module->Seal;

    const ManifestCheck none = Check(keys, made->still);
    EXPECT_EQ(ManifestState::Untrusted, none.state) << Codes(none);
    EXPECT_TRUE(HasCode(none, "signingCredential.untrusted")) << Codes(none);

    ASSERT_TRUE(SetTrustAnchors(keys.anchors, made->chain->root.c_str()));
    const ManifestCheck trusted = Check(keys, made->still);
    EXPECT_EQ(ManifestState::Trusted, trusted.state) << Codes(trusted);
    for (const char *code : {"claimSignature.validated", "signingCredential.trusted",
                             "assertion.hashedURI.match", "assertion.dataHash.match"}) {
      EXPECT_TRUE(HasCode(trusted, code)) << code << ": " << Codes(trusted);
    }
    EXPECT_EQ(4, trusted.codeCount) << Codes(trusted);
    EXPECT_STREQ("Test Signer", trusted.signer);
    EXPECT_EQ(algorithm, trusted.algorithm);
    EXPECT_LE(before, trusted.signedAt);
    EXPECT_GE(std::time(nullptr), trusted.signedAt);

    ASSERT_TRUE(SetTrustAnchors(keys.anchors, stranger->root.c_str()));
    const ManifestCheck untrusted = Check(keys, made->still);
    EXPECT_EQ(ManifestState::Untrusted, untrusted.state) << Codes(untrusted);
    EXPECT_TRUE(HasCode(untrusted, "signingCredential.untrusted")) << Codes(untrusted);
    EXPECT_TRUE(HasCode(untrusted, "assertion.dataHash.match")) << Codes(untrusted);
  }
}

Bytes Spliced(const Bytes &still, size_t at, size_t erase, const Bytes &insert) {
  Bytes out(still.begin(), still.begin() + long(at));
  out.insert(out.end(), insert.begin(), insert.end());
  out.insert(out.end(), still.begin() + long(at + erase), still.end());
  return out;
}

Bytes Slice(const Bytes &still, size_t at, size_t n) {
  return Bytes(still.begin() + long(at), still.begin() + long(at + n));
}

struct EditCase {
  const char *what;
  Bytes edited;
  const char *code;
};

// Each edit after signing leaves the still invalid, with the code of what
// it broke; the trust anchor is the signer's own root throughout.
TEST(ManifestCheck, EditsAfterSigningAreInvalidWithTheirCode) {
  auto made = SignStill("es256");
  auto other = SignStill("es256");
  SealKeys &keys = made->module->Seal;
  ASSERT_TRUE(SetTrustAnchors(keys.anchors, made->chain->root.c_str()));
  const Bytes &still = made->still;
  const auto segments = ManifestSegments(still);
  ASSERT_EQ(1u, segments.size());
  const size_t manifestEnd = segments[0].first + segments[0].second;
  const auto flipped = [&](size_t at) {
    Bytes edited = still;
    edited[at] ^= 0x01;
    return edited;
  };
  // The other still's claim, the same length, in place of ours: from the
  // claim's label to the signature superbox's headers (jumb, then jumd with
  // its type and toggles), whose lengths depend on the chain.
  const size_t claimAt = Find(still, "c2pa.claim.v2");
  const size_t signatureBoxAt = Find(still, std::string("c2pa.signature\0", 15)) - 33;
  const Bytes theirClaim = Slice(other->still, Find(other->still, "c2pa.claim.v2"),
                                 signatureBoxAt - claimAt);
  // The last segment cut short by ten bytes, its length with it.
  Bytes truncated = Spliced(still, manifestEnd - 10, 10, {});
  const size_t length = segments[0].second - 2 - 10;
  truncated[segments[0].first + 2] = uint8_t(length >> 8);
  truncated[segments[0].first + 3] = uint8_t(length);
  // Our whole manifest over another picture.
  const Bytes picture = testing::ComposePhotoJpeg(*other->module, kWidth, kHeight, 80, 5);
  const Bytes moved = Spliced(picture, kJfifEnd, ManifestSegments(picture)[0].second,
                              Slice(still, kJfifEnd, segments[0].second));

  const EditCase cases[] = {
      {"a byte of the picture", flipped((manifestEnd + still.size()) / 2),
       "assertion.dataHash.mismatch"},
      {"the trailer's last byte", flipped(still.size() - 1), "assertion.dataHash.mismatch"},
      {"a byte of the JFIF header", flipped(10), "assertion.dataHash.mismatch"},
      {"the actions' software agent", flipped(Find(still, "QuarnWatermark")),
       "assertion.hashedURI.mismatch"},
      {"the data hash's hash", flipped(Find(still, std::string("hash\x58\x20")) + 6), "assertion.hashedURI.mismatch"},
      {"the claim's instance", flipped(Find(still, "xmp:iid:") + 8), "claimSignature.mismatch"},
      {"the signature's last byte", flipped(manifestEnd - 1), "claimSignature.mismatch"},
      // It names its own manifest's signature, which is not in this store.
      {"the other still's claim", Spliced(still, claimAt, theirClaim.size(), theirClaim),
       "claimSignature.missing"},
      {"a truncated segment", truncated, "claim.malformed"},
      {"the manifest over another picture", moved, "assertion.dataHash.mismatch"},
  };
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.what);
    const ManifestCheck check = Check(keys, c.edited);
    EXPECT_EQ(ManifestState::Invalid, check.state) << Codes(check);
    EXPECT_TRUE(HasCode(check, c.code)) << Codes(check);
  }
}

}  // namespace
}  // namespace quarn
