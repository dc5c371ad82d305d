// The check of a still's Content Credentials: our own signed stills, those
// edited after signing, hostile stores, and the trust anchors. The chains
// are made by Debian's openssl command (tests/c2pa/make-chain.sh).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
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

// A manifest's segments may come in any order; one missing or repeated, or
// a second store, makes it malformed; another tool's box in APP11 beside it
// is no part of the store, but a change to the still.
TEST(ManifestCheck, JoinsSegmentsAsTheirSequenceNumbersSay) {
  auto made = SignStill("es256", "large");
  SealKeys &keys = made->module->Seal;
  ASSERT_TRUE(SetTrustAnchors(keys.anchors, made->chain->root.c_str()));
  const Bytes &still = made->still;
  const auto segments = ManifestSegments(still);
  ASSERT_EQ(2u, segments.size());
  const auto segment = [&](size_t i) {
    return Slice(still, segments[i].first, segments[i].second);
  };
  const auto instance = [](Bytes run, uint8_t number) {
    run[7] = number;  // the box instance's low byte, after marker, length and "JP"
    return run;
  };
  // A JUMBF box of another kind, in its own instance.
  Bytes foreign = instance(segment(0), 7);
  foreign[4 + 8 + 8 + 8 + 0] ^= 0xFF;  // its description's content type

  struct JoinCase {
    const char *what;
    Bytes still;
    const char *code;  // null: trusted
  };
  Bytes allAgain;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Bytes again = instance(segment(i), 2);
    allAgain.insert(allAgain.end(), again.begin(), again.end());
  }
  const JoinCase cases[] = {
      {"the second segment first",
       Spliced(Spliced(still, segments[1].first, segments[1].second, {}), kJfifEnd, 0, segment(1)),
       nullptr},
      {"another tool's box beside it", Spliced(still, kJfifEnd, 0, foreign),
       "assertion.dataHash.mismatch"},
      {"the second segment missing", Spliced(still, segments[1].first, segments[1].second, {}),
       "claim.malformed"},
      {"the second segment twice", Spliced(still, segments[1].first, 0, segment(1)),
       "claim.malformed"},
      {"a second store", Spliced(still, kJfifEnd, 0, allAgain), "claim.malformed"},
  };
  for (const JoinCase &c : cases) {
    SCOPED_TRACE(c.what);
    const ManifestCheck check = Check(keys, c.still);
    EXPECT_EQ(c.code == nullptr ? ManifestState::Trusted : ManifestState::Invalid, check.state)
        << Codes(check);
    if (c.code != nullptr) {
      EXPECT_TRUE(HasCode(check, c.code)) << Codes(check);
    }
  }
}

// Signs a store for a picture with the data hash that binding names, the
// hash taken over picture as it will be once the store's one segment
// stands after its JFIF header, but the exclusion; the exclusion's start
// and its length beyond the segment's are the case's.
Bytes SealWithExclusion(const ClaimSigner &signer, const Bytes &picture, uint64_t start,
                        uint64_t beyond) {
  char label[kManifestLabelChars];
  EXPECT_TRUE(NewManifestLabel(label));
  DataBinding binding{};
  binding.exclusionStart = start;
  Bytes segment;
  for (int round = 0; round < 4; ++round) {
    ByteSink store;
    EXPECT_TRUE(ComposeManifestStore(signer, label, binding, 1767139200, true, store));
    const size_t length = 2 + 8 + store.size();
    segment = {0xFF, 0xEB, uint8_t(length >> 8), uint8_t(length), 'J', 'P', 0, 1, 0, 0, 0, 1};
    segment.insert(segment.end(), store.data(), store.data() + store.size());
    const Bytes still = Spliced(picture, kJfifEnd, 0, segment);
    const uint64_t excluded = segment.size() + beyond;
    // The hash leaves out the exclusion, where it lies in the still.
    Bytes hashed(still.begin(), still.begin() + long(std::min<uint64_t>(start, still.size())));
    if (start + excluded < still.size()) {
      hashed.insert(hashed.end(), still.begin() + long(start + excluded), still.end());
    }
    SHA256(hashed.data(), hashed.size(), binding.hash);
    if (binding.exclusionLength == excluded && round > 0) return still;
    binding.exclusionLength = excluded;
  }
  ADD_FAILURE() << "the store's length did not settle";
  return {};
}

TEST(ManifestCheck, AnExclusionMustLeaveOutOnlyTheStore) {
  const auto chain = MakeChain("ed25519", "good");
  testing::StartedModule module;
  SealKeys &keys = module->Seal;
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(keys.signer, chain->chain.c_str(), chain->key.c_str()).refusal);
  ASSERT_TRUE(SetTrustAnchors(keys.anchors, chain->root.c_str()));
  testing::StartedModule plain;
  const Bytes picture = testing::ComposePhotoJpeg(*plain, kWidth, kHeight, 90, 5);
  struct ExclusionCase {
    const char *what;
    uint64_t start, beyond;
    ManifestState state;
  };
  const ExclusionCase cases[] = {
      {"the store exactly", kJfifEnd, 0, ManifestState::Trusted},
      {"the store and the picture's first bytes", kJfifEnd, 100, ManifestState::Invalid},
      {"a run before the store", 2, 0, ManifestState::Invalid},
      {"past the still's end", kJfifEnd, uint64_t{1} << 40, ManifestState::Invalid},
  };
  for (const ExclusionCase &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes still = SealWithExclusion(keys.signer, picture, c.start, c.beyond);
    const ManifestCheck check = Check(keys, still);
    EXPECT_EQ(c.state, check.state) << Codes(check);
    EXPECT_TRUE(HasCode(check, c.state == ManifestState::Trusted ? "assertion.dataHash.match"
                                                                 : "assertion.dataHash.mismatch"))
        << Codes(check);
  }
}

// A sidecar's data hash covers the whole still, which the caller hashed.
TEST(ManifestCheck, ASidecarStoreBindsTheWholeStill) {
  const auto chain = MakeChain("es256", "good");
  testing::StartedModule module;
  SealKeys &keys = module->Seal;
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(keys.signer, chain->chain.c_str(), chain->key.c_str()).refusal);
  ASSERT_TRUE(SetTrustAnchors(keys.anchors, chain->root.c_str()));
  const Bytes asset = testing::MakePhotoFrame(64, 48);
  DataBinding binding{};
  SHA256(asset.data(), asset.size(), binding.hash);
  char label[kManifestLabelChars];
  ASSERT_TRUE(NewManifestLabel(label));
  ByteSink store;
  ASSERT_TRUE(ComposeManifestStore(keys.signer, label, binding, 1767139200, true, store));
  uint8_t edited[kSha256Bytes];
  std::memcpy(edited, binding.hash, sizeof edited);
  edited[0] ^= 1;

  const ManifestCheck whole =
      CheckSidecarManifest(keys, store.data(), store.size(), binding.hash, asset.size());
  EXPECT_EQ(ManifestState::Trusted, whole.state) << Codes(whole);
  EXPECT_EQ(1767139200, whole.signedAt);
  const ManifestCheck changed =
      CheckSidecarManifest(keys, store.data(), store.size(), edited, asset.size());
  EXPECT_EQ(ManifestState::Invalid, changed.state);
  EXPECT_TRUE(HasCode(changed, "assertion.dataHash.mismatch")) << Codes(changed);
  // A JPEG's store excludes itself, which a sidecar's still cannot hold.
  auto made = SignStill("es256");
  const auto segments = ManifestSegments(made->still);
  Bytes jpegStore = Slice(made->still, segments[0].first + 12, segments[0].second - 12);
  uint8_t stillHash[kSha256Bytes];
  SHA256(made->still.data(), made->still.size(), stillHash);
  const ManifestCheck excluding = CheckSidecarManifest(
      made->module->Seal, jpegStore.data(), jpegStore.size(), stillHash, made->still.size());
  EXPECT_TRUE(HasCode(excluding, "assertion.dataHash.mismatch")) << Codes(excluding);
  // Not a store at all, or one cut short.
  for (size_t n : {size_t{0}, size_t{7}, store.size() - 1}) {
    const ManifestCheck cut = CheckSidecarManifest(keys, store.data(), n, binding.hash, 0);
    EXPECT_EQ(ManifestState::Invalid, cut.state) << n;
    EXPECT_TRUE(HasCode(cut, "claim.malformed")) << n << ": " << Codes(cut);
  }
}

TEST(TrustAnchors, TakeEveryRootOrNone) {
  const auto one = MakeChain("ed25519", "good");
  const auto two = MakeChain("es256", "good");
  std::string tooMany;
  for (int i = 0; i <= kMaxTrustAnchors; ++i) tooMany += one->root;
  struct AnchorCase {
    const char *what;
    std::string pem;
    bool taken;
    int count;
  };
  const AnchorCase cases[] = {
      {"one root", one->root, true, 1},
      {"two roots", one->root + two->root, true, 2},
      {"a key alone", two->key, false, 0},
      {"no certificate", "not a certificate", false, 0},
      {"an empty text", "", false, 0},
      {"a damaged certificate", one->root.substr(0, 200) + one->root.substr(220), false, 0},
      {"more than the most", tooMany, false, 0},
  };
  for (const AnchorCase &c : cases) {
    SCOPED_TRACE(c.what);
    TrustAnchors anchors;
    ASSERT_TRUE(SetTrustAnchors(anchors, two->root.c_str()));
    // A refused list leaves none trusted, not the older one.
    EXPECT_EQ(c.taken, SetTrustAnchors(anchors, c.pem.c_str()));
    EXPECT_EQ(c.count, anchors.count);
    EXPECT_EQ(c.taken, anchors.certificates != nullptr);
    EXPECT_EQ(c.taken, anchors.parsed != nullptr);  // parsed once, for every check
    ReleaseTrustAnchors(anchors);
  }
  TrustAnchors anchors;
  ASSERT_TRUE(SetTrustAnchors(anchors, one->root.c_str()));
  EXPECT_TRUE(SetTrustAnchors(anchors, nullptr));
  EXPECT_EQ(0, anchors.count);
  // Each allocation the anchors make can fail, leaving none.
  for (long k = 1;; ++k) {
    FailAllocationNumber(k);
    const bool taken = SetTrustAnchors(anchors, one->root.c_str());
    if (FailAllocationNumber(0) != 0) {
      EXPECT_TRUE(taken);
      break;
    }
    EXPECT_FALSE(taken);
    EXPECT_EQ(0, anchors.count);
  }
  ReleaseTrustAnchors(anchors);
}

// The signer certificate's DER as it stands in the still.
size_t SignerCertificateAt(const Bytes &still, const std::string &chainPem) {
  BIO *pem = BIO_new_mem_buf(chainPem.data(), int(chainPem.size()));
  X509 *signer = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
  uint8_t *der = nullptr;
  const int n = signer != nullptr ? i2d_X509(signer, &der) : 0;
  const Bytes certificate(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  X509_free(signer);
  BIO_free(pem);
  EXPECT_FALSE(certificate.empty());
  const auto at = std::search(still.begin(), still.end(), certificate.begin(), certificate.end());
  EXPECT_NE(still.end(), at);
  return size_t(at - still.begin()) + certificate.size();
}

// The signer a check keeps for the next changes no verdict: each still, in
// a sequence of signers and anchors, reads as it reads to a check that
// kept nothing.
TEST(ManifestCheck, TheSignerKeptFromCheckToCheckChangesNoVerdict) {
  const auto ours = SignStill("ed25519");
  const auto other = SignStill("es256");
  Bytes changed = ours->still;
  changed[SignerCertificateAt(changed, ours->chain->chain) - 1] ^= 0x01;
  const std::string &ourRoot = ours->chain->root;
  const std::string &otherRoot = other->chain->root;
  struct Step {
    const char *what;
    const Bytes &still;
    const std::string *anchors;  // set before the check; null keeps them
    ManifestState state;
  };
  const Step steps[] = {
      {"our signer", ours->still, &ourRoot, ManifestState::Trusted},
      {"our signer again", ours->still, nullptr, ManifestState::Trusted},
      {"another signer", other->still, nullptr, ManifestState::Untrusted},
      {"our signer after another", ours->still, nullptr, ManifestState::Trusted},
      {"our signer's certificate changed in one byte", changed, nullptr, ManifestState::Invalid},
      {"our signer after the changed one", ours->still, nullptr, ManifestState::Trusted},
      {"our signer under other anchors", ours->still, &otherRoot, ManifestState::Untrusted},
      {"the other signer under its own", other->still, nullptr, ManifestState::Trusted},
      {"our signer under its own again", ours->still, &ourRoot, ManifestState::Trusted},
  };
  SealKeys kept;
  const std::string *anchors = nullptr;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.anchors != nullptr) {
      anchors = step.anchors;
      ASSERT_TRUE(SetTrustAnchors(kept.anchors, anchors->c_str()));
    }
    SealKeys fresh;
    ASSERT_TRUE(SetTrustAnchors(fresh.anchors, anchors->c_str()));
    const ManifestCheck warm = Check(kept, step.still);
    const ManifestCheck cold = Check(fresh, step.still);
    EXPECT_EQ(step.state, warm.state) << Codes(warm);
    EXPECT_EQ(cold.state, warm.state);
    EXPECT_EQ(Codes(cold), Codes(warm));
    EXPECT_STREQ(cold.signer, warm.signer);
    EXPECT_EQ(cold.algorithm, warm.algorithm);
    ReleaseSealKeys(fresh);
  }
  ReleaseSealKeys(kept);
}

// A signer kept while its certificate was valid reads expired once it is
// not: the window is judged against the clock on every check.
TEST(ManifestCheck, AKeptSignerReadsExpiredOnceItsCertificateIs) {
  const auto made = SignStill("ed25519", "short-lived");
  SealKeys &keys = made->module->Seal;
  ASSERT_TRUE(SetTrustAnchors(keys.anchors, made->chain->root.c_str()));
  const ManifestCheck first = Check(keys, made->still);
  if (HasCode(first, "signingCredential.expired")) {
    GTEST_SKIP() << "the certificate expired before its first check";
  }
  EXPECT_EQ(ManifestState::Trusted, first.state) << Codes(first);
  ASSERT_NE(nullptr, keys.anchors.lastSigner.key);
  const int64_t until = keys.anchors.lastSigner.validUntil;
  EXPECT_LT(std::time(nullptr), until);
  EXPECT_GE(std::time(nullptr) + 7, until);  // the short-lived signer's notAfter
  const ManifestCheck again = Check(keys, made->still);
  if (std::time(nullptr) < until) {
    EXPECT_EQ(ManifestState::Trusted, again.state) << Codes(again);
  }
  while (std::time(nullptr) < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const ManifestCheck expired = Check(keys, made->still);
  EXPECT_EQ(ManifestState::Invalid, expired.state) << Codes(expired);
  EXPECT_TRUE(HasCode(expired, "signingCredential.expired")) << Codes(expired);
}

// Each allocation a check makes can fail: the check then fails or reads as
// it would (its signer then kept or not), and the next ones, unarmed, read
// as a fresh check.
TEST(ManifestCheck, AllocationFaultsLeaveTheKeptSignerWholeOrNone) {
  const auto made = SignStill("es256");
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    SealKeys keys;
    ASSERT_TRUE(SetTrustAnchors(keys.anchors, made->chain->root.c_str()));
    FailAllocationNumber(k);
    const ManifestCheck armed = Check(keys, made->still);
    const bool reached = FailAllocationNumber(0) == 0;
    EXPECT_NE(ManifestState::Untrusted, armed.state) << Codes(armed);
    for (int i = 0; i < 2; ++i) {
      const ManifestCheck next = Check(keys, made->still);
      EXPECT_EQ(ManifestState::Trusted, next.state) << Codes(next);
      EXPECT_EQ(4, next.codeCount) << Codes(next);
    }
    ReleaseSealKeys(keys);
    if (!reached) break;
  }
}

// Our check and the SDK's agree on a still: the same state (the SDK's
// Valid, or an Invalid whose one failure is an untrusted signer, is our
// Untrusted), every failure the SDK names among ours, and every success of
// a kind ours reports.
void ExpectSameVerdict(const nlohmann::json &sdk, const ManifestCheck &ours) {
  const auto failures = sdk.value("failure", nlohmann::json::array());
  const std::string state = sdk.value("state", "");
  const bool onlyUntrusted =
      failures.size() == 1 && failures[0] == "signingCredential.untrusted";
  const ManifestState expected = state == "Trusted" ? ManifestState::Trusted
                                 : state == "Valid" || onlyUntrusted ? ManifestState::Untrusted
                                                                     : ManifestState::Invalid;
  EXPECT_EQ(expected, ours.state) << sdk.dump() << "\nours: " << Codes(ours);
  for (const auto &code : failures) {
    EXPECT_TRUE(HasCode(ours, code.get<std::string>().c_str()))
        << code << " " << sdk.dump() << "\nours: " << Codes(ours);
  }
  for (const char *code : {"claimSignature.validated", "signingCredential.trusted",
                           "assertion.hashedURI.match", "assertion.dataHash.match"}) {
    EXPECT_EQ(testing::SdkSays(sdk, "success", code), HasCode(ours, code))
        << code << " " << sdk.dump() << "\nours: " << Codes(ours);
  }
}

// Stills the SDK's Builder signs, with chains openssl made in each
// certificate variant, read by ours as the SDK reads them: with the
// chain's root as the anchor and with another, as signed and once a byte of
// the picture is changed.
TEST(ReferenceSdkStills, VerifyInOursAsInTheSdk) {
  const auto stranger = MakeChain("ed25519", "good");
  testing::StartedModule plain;
  testing::TempDir dir;
  const std::string unsignedPath = dir.File("unsigned.jpg");
  const std::string signedPath = dir.File("signed.jpg");
  testing::WriteBytes(unsignedPath, testing::ComposePhotoJpeg(*plain, kWidth, kHeight, 90, 5));
  struct SdkCase {
    const char *key, *variant, *sdkState;
    bool unprotectedChain;  // x5chain where earlier signers put it
  };
  const SdkCase cases[] = {
      {"ed25519", "good", "Trusted", false},       {"es256", "good", "Trusted", true},
      {"es384", "c2pa-eku", "Trusted", false},     {"ps256", "document", "Trusted", false},
      {"es256", "large", "Trusted", false},        {"es256", "no-eku", "Invalid", false},
      {"es256", "any-eku", "Invalid", false},      {"ed25519", "server-auth", "Invalid", false},
      {"es256", "ca-true", "Invalid", false},      {"es256", "no-aki", "Invalid", false},
      {"es256", "expired", "Invalid", false},
  };
  for (const SdkCase &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.variant + (c.unprotectedChain ? " unprotected" : ""));
    const auto chain = MakeChain(c.key, c.variant);
    testing::SdkSigns(unsignedPath, signedPath, *chain, c.key, c.unprotectedChain);
    const Bytes still = testing::ReadBytes(signedPath);
    Bytes edited = still;
    edited[edited.size() / 2] ^= 0x01;
    const std::string editedPath = dir.File("edited.jpg");
    testing::WriteBytes(editedPath, edited);
    for (const auto *anchor : {chain.get(), stranger.get()}) {
      SealKeys keys;
      ASSERT_TRUE(SetTrustAnchors(keys.anchors, anchor->root.c_str()));
      const nlohmann::json sdk = testing::SdkReads(signedPath, anchor->RootPath());
      if (anchor == chain.get()) {
        EXPECT_EQ(c.sdkState, sdk.value("state", "")) << sdk.dump();
      }
      ExpectSameVerdict(sdk, Check(keys, still));
      ExpectSameVerdict(testing::SdkReads(editedPath, anchor->RootPath()), Check(keys, edited));
      ReleaseSealKeys(keys);
    }
  }
}

}  // namespace
}  // namespace quarn
