// Sealed stills: the record, the module's keys, JPEG stills with their seal
// segment and BMP stills with their seal file, and what a check of the seal
// says about edited, forged and unsealed stills.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "jpeg/jpeg_extract.h"
#include "jpeg_test_codec.h"
#include "module/random.h"
#include "seal/bmp_seal.h"
#include "seal/jpeg_seal.h"
#include "still/bmp_still_save.h"
#include "still/jpeg_still_save.h"
#include "support/test_support.h"
#include "verdict/still_verdict.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

// SOI and the JFIF header the codec writes: the seal segment follows them.
constexpr size_t kSealSegmentAt = 20;
// The 4 bytes are the two marker bytes and the two-byte length field, so the record itself starts
// at kSealSegmentAt + 4.
constexpr size_t kSealSegmentBytes = 4 + kSealRecordBytes;

// Filling the seed with one repeated byte makes keys reproducible: the same fill gives the same
// key pair, and different fills give different signers.
Bytes Seed(uint8_t fill) { return Bytes(kSealSeedBytes, fill); }

// Derives the Ed25519 public key that belongs to a seed. The derivation is deterministic, so a
// test can work out which key a module seals with without asking the module. The seed must hold
// the 32 bytes libsodium reads; the secret half is not used here.
Bytes PublicKeyOf(const Bytes &seed) {
  Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
  uint8_t secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(publicKey.data(), secret, seed.data());
  return publicKey;
}

// A module that seals with the key from seed and trusts the keys given.
class SealingModule {
 public:
  // An empty seed is passed as a null pointer, which SetSealKey accepts as "do not seal". The
  // checks are EXPECTs because gtest's fatal assertions return from the function and cannot be
  // used in a constructor.
  explicit SealingModule(const Bytes &seed, const std::vector<Bytes> &trusted = {}) {
    EXPECT_TRUE(SetSealKey(module_->Seal, seed.empty() ? nullptr : seed.data(),
                           static_cast<int>(seed.size())));
    Trust(trusted);
  }
  // Joins the keys end to end into one flat list, and passes the number of keys, not of bytes. The
  // new list replaces the old one, and an empty list goes in as null, which leaves no key trusted.
  void Trust(const std::vector<Bytes> &keys) {
    Bytes list;
    for (const Bytes &key : keys) list.insert(list.end(), key.begin(), key.end());
    EXPECT_TRUE(SetTrustedKeys(module_->Seal, list.empty() ? nullptr : list.data(),
                               static_cast<int>(keys.size())));
  }
  WatermarkModule &operator*() { return *module_; }
  WatermarkModule *operator->() { return &*module_; }

 private:
  testing::StartedModule module_;
};

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// A JPEG still of the photo frame, written with the generator at a fixed
// seed so that two modules write the same watermark.
Bytes ComposeJpeg(WatermarkModule &module, uint32_t seed = 5) {
  return testing::ComposePhotoJpeg(module, kWidth, kHeight, 80, seed);
}

// The answer depends on the module as well as on the still: the module's trusted keys decide
// between Valid and Untrusted for the same bytes.
SealState JpegSealState(SealingModule &module, const Bytes &still) {
  return CheckJpegSeal(module->Seal, still.data(), still.size()).state;
}

TEST(SealRecord, DecodesOnlyAWholeRecordOfItsVersion) {
  SealRecord record{};
  // Different values in neighbouring bytes make a shifted or swapped byte show in the comparison
  // below; the negative time and the eight different size bytes do the same for sign and width.
  for (int i = 0; i < kSealPublicKeyBytes; ++i) record.publicKey[i] = uint8_t(i);
  record.signedAt = -2;
  record.stillSize = 0x0102030405060708u;
  std::memset(record.digest, 0xD1, sizeof record.digest);
  std::memset(record.signature, 0x5A, sizeof record.signature);
  // One byte more than a record, so that the call with kSealRecordBytes + 1 below stays inside the
  // buffer.
  Bytes encoded(kSealRecordBytes + 1);
  EncodeSealRecord(record, encoded.data());
  // The record opens with nine letters, a zero byte and the version byte 1, which makes 11 bytes.
  // The length is given explicitly because the text contains a zero.
  EXPECT_EQ(0, std::memcmp(encoded.data(), "QuarnSeal\0\1", 11));

  SealRecord decoded{};
  ASSERT_TRUE(DecodeSealRecord(encoded.data(), kSealRecordBytes, decoded));
  EXPECT_EQ(0, std::memcmp(&record, &decoded, sizeof record));

  // Byte 10 is the version and byte 0 the first letter of the identifier. Each copy differs from a
  // good record in that one byte, so the refusal can have no other cause.
  Bytes otherVersion = encoded;
  otherVersion[10] = 2;
  Bytes otherIdentifier = encoded;
  otherIdentifier[0] = 'q';
  EXPECT_FALSE(DecodeSealRecord(encoded.data(), kSealRecordBytes - 1, decoded));
  EXPECT_FALSE(DecodeSealRecord(encoded.data(), kSealRecordBytes + 1, decoded));
  EXPECT_FALSE(DecodeSealRecord(otherVersion.data(), kSealRecordBytes, decoded));
  EXPECT_FALSE(DecodeSealRecord(otherIdentifier.data(), kSealRecordBytes, decoded));
}

TEST(SealKeys, RefusedOrNullKeysLeaveSealingOff) {
  testing::StartedModule module;
  const Bytes seed = Seed(7);
  for (int length : {0, 31, 33, 64}) {
    // The buffer is long enough for each length tried, so the length alone is the reason for
    // refusal.
    Bytes longer(64, 7);
    // A good key is set again in each round. Only then does the null signingKey afterwards show
    // that a refused call removes the earlier key rather than leaving it in force.
    ASSERT_TRUE(SetSealKey(module->Seal, seed.data(), 32));
    EXPECT_FALSE(SetSealKey(module->Seal, longer.data(), length)) << length;
    EXPECT_EQ(nullptr, module->Seal.signingKey) << length;
  }
  ASSERT_TRUE(SetSealKey(module->Seal, seed.data(), 32));
  // Null is a request to stop sealing, not an error, so the call succeeds even though a length of
  // 32 comes with it.
  EXPECT_TRUE(SetSealKey(module->Seal, nullptr, 32));
  EXPECT_EQ(nullptr, module->Seal.signingKey);

  const Bytes key = PublicKeyOf(seed);
  EXPECT_FALSE(SetTrustedKeys(module->Seal, key.data(), -1));
  // The array holds just one key, so the count has to be refused before the list is read.
  EXPECT_FALSE(SetTrustedKeys(module->Seal, key.data(), kMaxTrustedKeys + 1));
  EXPECT_EQ(0, module->Seal.trustedCount);
  ASSERT_TRUE(SetTrustedKeys(module->Seal, key.data(), 1));
  EXPECT_TRUE(IsTrustedKey(module->Seal, key.data()));
  // As with the signing key, a null list succeeds and clears what was trusted, whatever the count
  // says.
  EXPECT_TRUE(SetTrustedKeys(module->Seal, nullptr, 1));
  EXPECT_FALSE(IsTrustedKey(module->Seal, key.data()));
}

TEST(SealKeys, AKeyChangedBetweenCallsSealsTheNextStillWithTheNewKey) {
  const Bytes first = Seed(1), second = Seed(2);
  // Both public keys are trusted, so both stills can be Valid and the key reported by each check
  // is what tells them apart.
  SealingModule module(first, {PublicKeyOf(first), PublicKeyOf(second)});
  const Bytes before = ComposeJpeg(*module);
  ASSERT_TRUE(SetSealKey(module->Seal, second.data(), 32));
  const Bytes after = ComposeJpeg(*module);
  const SealCheck a = CheckJpegSeal(module->Seal, before.data(), before.size());
  const SealCheck b = CheckJpegSeal(module->Seal, after.data(), after.size());
  EXPECT_EQ(SealState::Valid, a.state);
  EXPECT_EQ(SealState::Valid, b.state);
  EXPECT_EQ(PublicKeyOf(first), Bytes(a.publicKey, a.publicKey + 32));
  EXPECT_EQ(PublicKeyOf(second), Bytes(b.publicKey, b.publicKey + 32));
}

// The seal is one segment more and nothing else: without it the still is
// the unsealed still byte for byte, so the watermark, the extraction and
// any decoder read it as before.
TEST(JpegSeal, IsTheUnsealedStillWithOneSegmentMore) {
  testing::StartedModule plain;
  SealingModule sealing(Seed(3));
  // Both stills are composed with the same default generator seed. Without that the watermarks
  // could differ and the byte comparison below would say nothing about the seal.
  const Bytes unsealed = ComposeJpeg(*plain);
  const Bytes sealed = ComposeJpeg(*sealing);
  ASSERT_EQ(unsealed.size() + kSealSegmentBytes, sealed.size());
  // Bytes 0 and 1 are SOI and bytes 2 and 3 the first marker, so index 3 holds the code of the
  // first segment.
  EXPECT_EQ(0xE0, sealed[3]);  // APP0 first, the seal's APP15 after it
  EXPECT_EQ(0xFF, sealed[kSealSegmentAt]);
  EXPECT_EQ(0xEF, sealed[kSealSegmentAt + 1]);
  EXPECT_EQ(0, std::memcmp(&sealed[kSealSegmentAt + 4], "QuarnSeal", 10));
  Bytes withoutSeal = sealed;
  withoutSeal.erase(withoutSeal.begin() + kSealSegmentAt,
                    withoutSeal.begin() + kSealSegmentAt + kSealSegmentBytes);
  EXPECT_EQ(unsealed, withoutSeal);

  const Bytes logo = testing::DefaultLogoBits();
  Extraction found = ExtractJpegFromMemory(*sealing, sealed.data(), int64_t(sealed.size()));
  EXPECT_EQ(ExtractStatus::Intact, found.status);
  EXPECT_EQ(logo, Bytes(found.bits, found.bits + 1024));
  int w = 0, h = 0;
  EXPECT_EQ(testing::DecodePixels(testing::StreamOf(unsealed)),
            testing::DecodePixels(testing::StreamOf(sealed), &w, &h));
  EXPECT_EQ(kWidth, w);
  EXPECT_EQ(kHeight, h);
}

TEST(JpegSeal, TellsTrustedUntrustedAndUnsealedStills) {
  const Bytes ours = Seed(4), theirs = Seed(5);
  SealingModule module(ours, {PublicKeyOf(ours)});
  SealingModule forger(theirs);
  testing::StartedModule plain;
  const Bytes sealed = ComposeJpeg(*module);
  const SealCheck check = CheckJpegSeal(module->Seal, sealed.data(), sealed.size());
  EXPECT_EQ(SealState::Valid, check.state);

  // The signing time is taken from the clock during composing, so a few seconds are allowed to
  // pass before it is compared.
  EXPECT_LE(std::abs(check.signedAt - std::time(nullptr)), 5);
  // Another library with its own key watermarks the still just as well,
  // but its seal is not one the checking module trusts; an unsealed still
  // proves nothing either.
  EXPECT_EQ(SealState::Untrusted, JpegSealState(module, ComposeJpeg(*forger)));
  EXPECT_EQ(SealState::Absent, JpegSealState(module, ComposeJpeg(*plain)));
  // Trust is judged when a still is checked, not when it is sealed: the same bytes that were Valid
  // above become Untrusted once the list is empty.
  module.Trust({});
  EXPECT_EQ(SealState::Untrusted, JpegSealState(module, sealed));
}

TEST(JpegSeal, CatchesAChangeOfAnyByte) {
  SealingModule module(Seed(6), {PublicKeyOf(Seed(6))});
  const Bytes sealed = ComposeJpeg(*module);
  const size_t record = kSealSegmentAt + 4;
  // Offsets in the record: key at 11, time at 43, size at 51, digest at 59 and signature at 123,
  // whose 64th byte is at 123 + 63. A change outside the record breaks the digest. A change inside
  // it breaks the signature, and that is reported first: an edited digest field gives
  // BadSignature, not DigestMismatch. An edited key also gives BadSignature, not Untrusted.
  struct Case {
    const char *what;
    size_t at;
    SealState state;
  } const cases[] = {
      {"JFIF header", 12, SealState::DigestMismatch},
      {"the record's public key", record + 11, SealState::BadSignature},
      {"the record's signing time", record + 43, SealState::BadSignature},
      {"the record's size", record + 51, SealState::BadSignature},
      {"the record's digest", record + 59, SealState::BadSignature},
      {"the record's signature", record + 123 + 63, SealState::BadSignature},
      {"a quantization table", kSealSegmentAt + kSealSegmentBytes + 10, SealState::DigestMismatch},
      {"entropy-coded data", sealed.size() / 2, SealState::DigestMismatch},
      {"the trailer's rotation", sealed.size() - 1, SealState::DigestMismatch},
  };
  for (const Case &c : cases) {
    Bytes edited = sealed;
    // Flipping a bit is sure to change the byte, whatever its value, and a fresh copy each round
    // keeps the edits from adding up.
    edited[c.at] ^= 0x10;
    EXPECT_EQ(c.state, JpegSealState(module, edited)) << c.what;
  }
  // The record is whole and correctly signed in both stills, so a lost or added last byte counts
  // as a digest mismatch, not as a malformed seal.
  Bytes shorter(sealed.begin(), sealed.end() - 1);
  Bytes longer = sealed;
  longer.push_back(0);
  EXPECT_EQ(SealState::DigestMismatch, JpegSealState(module, shorter));
  EXPECT_EQ(SealState::DigestMismatch, JpegSealState(module, longer));
}

// Builds a still whose seal segment holds the record with extra bytes cut
// off or added, its length field telling the new size.
Bytes WithRecordResized(const Bytes &sealed, int change) {
  Bytes edited = sealed;
  const size_t end = kSealSegmentAt + kSealSegmentBytes;
  if (change < 0) {
    // Takes the bytes from the end of the record: a change of -1 removes the last signature byte,
    // and -150 cuts back into the fields before the signature.
    edited.erase(edited.begin() + end + change, edited.begin() + end);
  } else {
    edited.insert(edited.begin() + end, size_t(change), 0);
  }
  // A JPEG length field counts its own two bytes but not the marker. With a 187-byte record it is
  // normally 189; a change of -1 makes it 188, stored as 0x00 0xBC. Keeping it in step lets a
  // reader still find the next segment, so only the record is wrong.
  const size_t length = kSealRecordBytes + 2 + change;
  edited[kSealSegmentAt + 2] = uint8_t(length >> 8);
  edited[kSealSegmentAt + 3] = uint8_t(length);
  return edited;
}

TEST(JpegSeal, ARecordCutShortExtendedOrMisplacedIsMalformed) {
  SealingModule module(Seed(8), {PublicKeyOf(Seed(8))});
  const Bytes sealed = ComposeJpeg(*module);
  const Bytes segment(sealed.begin() + kSealSegmentAt,
                      sealed.begin() + kSealSegmentAt + kSealSegmentBytes);
  // Two complete seals in a row: each is well formed by itself, yet the still must not pass with
  // more than one.
  Bytes twice = sealed;
  twice.insert(twice.begin() + kSealSegmentAt + kSealSegmentBytes, segment.begin(),
               segment.end());
  // The same segment one place later, behind a comment.
  Bytes moved = sealed;
  // The length 3 covers its own two bytes and the single byte of text.
  const Bytes comment = {0xFF, 0xFE, 0x00, 0x03, 'x'};
  moved.insert(moved.begin() + kSealSegmentAt, comment.begin(), comment.end());
  for (const Bytes &edited :
       {WithRecordResized(sealed, -1), WithRecordResized(sealed, -150),
        WithRecordResized(sealed, 1), twice, moved}) {
    // Malformed is kept apart from Absent: a still that carries something like a seal, in the
    // wrong shape or place, is not treated as one that was never sealed.
    EXPECT_EQ(SealState::Malformed, JpegSealState(module, edited));
    // The watermark alone still reads these stills.
    EXPECT_EQ(ExtractStatus::Intact,
              ExtractJpegFromMemory(*module, edited.data(), int64_t(edited.size())).status);
  }
}

// The verdict weighs the seal last: every edit of a sealed still that keeps
// its seal is altered, "seal does not match", whatever the watermark says;
// edits the watermark alone cannot see among them.
TEST(SealedVerdict, AnEditOfASealedStillIsAlteredWhateverTheVotesSay) {
  const Bytes seed = Seed(12);
  SealingModule module(seed, {PublicKeyOf(seed)});
  // Large enough that every logo position has votes to spare.
  const Bytes frame = testing::MakePhotoFrame(320, 240);
  SeedRandom(3);
  Embedding failure;
  const int32_t n = ComposeWatermarkedJpeg(
      *module, frame.data(), {320, 240, PixelFormat::Bgr24, RowOrder::TopFirst}, 95, failure);
  ASSERT_GT(n, 0);
  // The return value is the still's length in the module's StreamBuffer. The copy keeps the still
  // independent of what later calls do with that buffer.
  const Bytes sealed(module->StreamBuffer.data, module->StreamBuffer.data + n);
  // The last 24 bytes are the trailer behind EOI, so streamEnd is the first position after the
  // JPEG stream.
  const size_t streamEnd = sealed.size() - 24;

  QuarnVerdict verdict;
  VerifyStillBytes(*module, sealed.data(), int64_t(sealed.size()), verdict);
  EXPECT_EQ(QUARN_VERDICT_INTACT, verdict.verdict);
  EXPECT_EQ(QUARN_SEAL_VALID, verdict.seal);
  char fingerprint[kSealFingerprintChars + 1];
  SealFingerprint(PublicKeyOf(seed).data(), fingerprint);
  EXPECT_STREQ(fingerprint, verdict.sealFingerprint);
  EXPECT_LE(std::abs(verdict.sealSignedAt - std::time(nullptr)), 5);

  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x04, 'E', 'x'};
  Bytes exif = sealed;
  // Inserted behind the seal segment, not before it. In front, it would move the seal from its
  // place and the result would be Malformed instead of a digest mismatch.
  exif.insert(exif.begin() + kSealSegmentAt + kSealSegmentBytes, app1.begin(), app1.end());
  Bytes afterEnd = sealed;
  afterEnd.insert(afterEnd.begin() + streamEnd, {0x00, 0x00});
  Bytes trailerless(sealed.begin(), sealed.begin() + streamEnd);
  Bytes rotation = sealed;
  rotation.back() ^= 1;  // the one trailer word the chain does not cover
  Bytes signature = sealed;
  signature[kSealSegmentAt + 4 + kSealRecordBytes - 1] ^= 1;
  Bytes cut = WithRecordResized(sealed, -1);
  const struct {
    const char *edit;
    const Bytes &still;
    int seal;
  } cases[] = {
      {"APP1 added", exif, QUARN_SEAL_DIGEST_MISMATCH},
      {"bytes after EOI", afterEnd, QUARN_SEAL_DIGEST_MISMATCH},
      {"trailer removed", trailerless, QUARN_SEAL_DIGEST_MISMATCH},
      {"rotation word changed", rotation, QUARN_SEAL_DIGEST_MISMATCH},
      {"signature changed", signature, QUARN_SEAL_BAD_SIGNATURE},
      {"record cut short", cut, QUARN_SEAL_MALFORMED},
  };
  // The verdict and its reason are the same for all the edits; only the seal field tells which
  // kind of mismatch was found.
  for (const auto &c : cases) {
    VerifyStillBytes(*module, c.still.data(), int64_t(c.still.size()), verdict);
    EXPECT_EQ(QUARN_VERDICT_ALTERED, verdict.verdict) << c.edit;
    EXPECT_STREQ("seal-mismatch", verdict.reasonName) << c.edit;
    EXPECT_STREQ("seal does not match", verdict.reasonText) << c.edit;
    EXPECT_EQ(c.seal, verdict.seal) << c.edit;
  }

  // Not trusted: a still another key sealed is intact but untrusted, and an
  // unsealed one carries no seal at all.
  SealingModule forger(Seed(13));
  testing::StartedModule plain;
  // Unlike a mismatch, an untrusted or absent seal does not make the still altered: the watermark
  // decides the verdict, and the seal field reports the difference.
  for (auto [other, seal] : {std::pair{&*forger, QUARN_SEAL_UNTRUSTED},
                             std::pair{&*plain, QUARN_SEAL_ABSENT}}) {
    // Seeded again for each module, so that both draw the same numbers as the sealed still above.
    SeedRandom(3);
    const int32_t m = ComposeWatermarkedJpeg(
        *other, frame.data(), {320, 240, PixelFormat::Bgr24, RowOrder::TopFirst}, 95, failure);
    VerifyStillBytes(*module, other->StreamBuffer.data, m, verdict);
    EXPECT_EQ(QUARN_VERDICT_INTACT, verdict.verdict);
    EXPECT_EQ(seal, verdict.seal);
  }
}

class BmpSeal : public ::testing::Test {
 protected:
  // Checks a BMP on disk together with the seal file beside it. The 54 bytes are the 14-byte file
  // header and the 40-byte info header; header and pixels are passed separately, and the file must
  // be at least that long. Without a seal file the record goes in as null, which gives Absent. The
  // length read is passed on as it is, so that a seal file of the wrong size can be told as
  // Malformed.
  SealCheck CheckFile(SealingModule &module, const std::string &path) {
    const Bytes still = testing::ReadBytes(path);
    uint8_t record[kSealRecordBytes];
    size_t length = 0;
    const bool present = ReadBmpSeal(path.c_str(), record, length);
    return CheckBmpSeal(module->Seal, still.data(), still.data() + 54, still.size() - 54,
                        present ? record : nullptr, length);
  }
  // The seed here picks the photo frame, not the state of the random generator as in ComposeJpeg,
  // so different seeds give stills with different content.
  bool Embed(WatermarkModule &module, const std::string &path, uint32_t seed = 1) {
    const Bytes frame = testing::MakePhotoFrame(kWidth, kHeight, seed);
    return EmbedBmp(module, frame.data(),
                    {kWidth, kHeight, PixelFormat::Bgr24, RowOrder::TopFirst}, path.c_str())
               .status == EmbedStatus::Saved;
  }
  testing::TempDir dir_;
};

TEST_F(BmpSeal, WritesTheStillUnchangedAndItsSealBesideIt) {
  SealingModule module(Seed(9), {PublicKeyOf(Seed(9))});
  testing::StartedModule plain;
  const std::string sealed = dir_.File("sealed.bmp"), unsealed = dir_.File("plain.bmp");
  ASSERT_TRUE(Embed(*module, sealed));
  ASSERT_TRUE(Embed(*plain, unsealed));
  EXPECT_EQ(testing::ReadBytes(unsealed), testing::ReadBytes(sealed));
  // A module without a signing key leaves no seal file, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(unsealed + ".seal"));
  EXPECT_EQ(kSealRecordBytes, int(std::filesystem::file_size(sealed + ".seal")));
  EXPECT_EQ(SealState::Valid, CheckFile(module, sealed).state);
  EXPECT_EQ(SealState::Absent, CheckFile(module, unsealed).state);
}

TEST_F(BmpSeal, CatchesEditedStillsAndSealsOfOtherStills) {
  SealingModule module(Seed(10), {PublicKeyOf(Seed(10))});
  const std::string still = dir_.File("a.bmp"), other = dir_.File("b.bmp");
  ASSERT_TRUE(Embed(*module, still, 1));
  ASSERT_TRUE(Embed(*module, other, 2));
  const Bytes original = testing::ReadBytes(still), seal = testing::ReadBytes(still + ".seal");

  Bytes header = original;
  header[38] = 1;  // horizontal resolution: no reader's verdict sees it
  Bytes pixels = original;
  // Three bytes apart is the same colour channel in neighbouring 24-bit pixels: offset 1000 is
  // byte 946 of the pixel data, in pixel 315, and 1003 is in pixel 316. Swapping keeps the sum of
  // the bytes, so a plain sum would miss it. The two values must differ for this to be an edit.
  std::swap(pixels[1000], pixels[1003]);
  for (const Bytes &edited : {header, pixels}) {
    testing::WriteBytes(still, edited);
    EXPECT_EQ(SealState::DigestMismatch, CheckFile(module, still).state);
  }
  // The original still is put back first, so that the foreign seal is the only thing wrong. That
  // seal is properly signed by a trusted key, but its digest belongs to b.bmp.
  testing::WriteBytes(still, original);
  testing::WriteBytes(still + ".seal", testing::ReadBytes(other + ".seal"));
  EXPECT_EQ(SealState::DigestMismatch, CheckFile(module, still).state);

  // Both are made from the seal read at the start, since the file on disk now holds the other
  // still's seal.
  Bytes cut(seal.begin(), seal.end() - 1), extended = seal;
  extended.push_back(0);
  for (const Bytes &record : {cut, extended}) {
    testing::WriteBytes(still + ".seal", record);
    EXPECT_EQ(SealState::Malformed, CheckFile(module, still).state);
  }
}

TEST_F(BmpSeal, FailsTheCallWhenTheSealCannotBeWritten) {
  SealingModule module(Seed(11));
  const std::string still = dir_.File("blocked.bmp");
  // A directory under the seal file's name keeps that file from being opened for writing, while
  // the path of the still itself stays free. The call must then report failure rather than pass
  // off an unsealed still as saved.
  std::filesystem::create_directory(still + ".seal");
  EXPECT_FALSE(Embed(*module, still));
}

}  // namespace
}  // namespace quarn
