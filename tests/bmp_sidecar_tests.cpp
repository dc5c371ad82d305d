// BMP stills and their sidecars: the Content Credentials store beside a
// signed still (its data hash over every byte of the BMP, its signature
// judged by the reference SDK), the seal file beside a still sealed with
// the seal key, and the save of the pair, which never leaves a still beside
// a sidecar of another still, whatever fails, whoever is killed and
// whatever was planted at a sidecar's name.
#include <gtest/gtest.h>
#include <cbor.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "module/module_memory.h"
#include "platform/file_faults.h"
#include "seal/bmp_seal.h"
#include "seal/claim_signer.h"
#include "seal/seal_keys.h"
#include "still/bmp_still_save.h"
#include "support/reference_sdk.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::set<std::string>;
using testing::MakeChain;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

Names Entries(const std::filesystem::path &folder) {
  Names names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

Bytes Sha256(const Bytes &bytes) {
  Bytes hash(SHA256_DIGEST_LENGTH);
  SHA256(bytes.data(), bytes.size(), hash.data());
  return hash;
}

// The CBOR of the store's c2pa.hash.data assertion: the content of the
// cbor box that follows the assertion's description box, whose label ends
// it.
cbor_item_t *DataHashAssertion(const Bytes &store) {
  static const char kLabel[] = "c2pa.hash.data";
  const auto label = std::search(store.begin(), store.end(), kLabel, kLabel + sizeof kLabel);
  if (label == store.end()) return nullptr;
  const size_t box = size_t(label - store.begin()) + sizeof kLabel;
  if (box + 8 > store.size() || std::memcmp(&store[box + 4], "cbor", 4) != 0) return nullptr;
  const size_t length = size_t(store[box]) << 24 | size_t(store[box + 1]) << 16 |
                        size_t(store[box + 2]) << 8 | store[box + 3];
  if (length < 8 || box + length > store.size()) return nullptr;
  cbor_load_result loaded;
  return cbor_load(&store[box + 8], length - 8, &loaded);
}

// The assertion's value under key, or null.
cbor_item_t *Value(cbor_item_t *map, const char *key) {
  for (size_t i = 0; map != nullptr && i < cbor_map_size(map); ++i) {
    const cbor_pair pair = cbor_map_handle(map)[i];
    if (cbor_isa_string(pair.key) &&
        std::string(reinterpret_cast<const char *>(cbor_string_handle(pair.key)),
                    cbor_string_length(pair.key)) == key) {
      return pair.value;
    }
  }
  return nullptr;
}

// How a module seals the BMP stills it saves.
enum class Sealing { None, SealKey, Signer };

// A module that seals as asked: with a chain made by openssl for a key of
// the given kind, or with a seal key.
class SealingModule {
 public:
  explicit SealingModule(Sealing sealing, const char *key = "ed25519") {
    if (sealing == Sealing::Signer) {
      chain_ = MakeChain(key, "good");
      EXPECT_EQ(SignerRefusal::None,
                SetClaimSigner(module_->Seal.signer, chain_->chain.c_str(), chain_->key.c_str())
                    .refusal);
    } else if (sealing == Sealing::SealKey) {
      uint8_t seed[32];
      for (int i = 0; i < 32; ++i) seed[i] = uint8_t(i * 3 + 1);
      EXPECT_TRUE(SetSealKey(module_->Seal, seed, sizeof seed));
    }
  }
  WatermarkModule &operator*() { return *module_; }
  const testing::MadeChain &chain() const { return *chain_; }

 private:
  testing::StartedModule module_;
  std::unique_ptr<testing::MadeChain> chain_;
};

EmbedStatus Save(WatermarkModule &module, const std::string &path, uint32_t seed) {
  const Bytes frame = testing::MakePhotoFrame(kWidth, kHeight, seed);
  return EmbedBmp(module, frame.data(), testing::Bgr24Frame(kWidth, kHeight, RowOrder::TopFirst),
                  path.c_str())
      .status;
}

class BmpSidecar : public ::testing::Test {
 protected:
  std::string Still() const { return dir_.File("frame.bmp"); }
  std::string Manifest() const { return dir_.File("frame.c2pa"); }
  std::string Seal() const { return dir_.File("frame.bmp.seal"); }

  // Whether the still's manifest sidecar binds exactly its bytes.
  bool ManifestMatches() const {
    cbor_item_t *assertion = DataHashAssertion(ReadBytes(Manifest()));
    cbor_item_t *hash = Value(assertion, "hash");
    const bool matches = hash != nullptr && cbor_isa_bytestring(hash) &&
                         Bytes(cbor_bytestring_handle(hash),
                               cbor_bytestring_handle(hash) + cbor_bytestring_length(hash)) ==
                             Sha256(ReadBytes(Still()));
    if (assertion != nullptr) cbor_decref(&assertion);
    return matches;
  }

  testing::TempDir dir_;
};

TEST_F(BmpSidecar, ASignedStillIsUnchangedAndItsStoreHashesEveryByteOfIt) {
  SealingModule signing(Sealing::Signer);
  SealingModule plain(Sealing::None);
  ASSERT_EQ(EmbedStatus::Saved, Save(*signing, Still(), 1));
  ASSERT_EQ(EmbedStatus::Saved, Save(*plain, dir_.File("plain.bmp"), 1));
  EXPECT_EQ(ReadBytes(dir_.File("plain.bmp")), ReadBytes(Still()));
  EXPECT_EQ((Names{"frame.bmp", "frame.c2pa", "plain.bmp"}), Entries(dir_.path()));

  const Bytes store = ReadBytes(Manifest());
  EXPECT_EQ(0, std::memcmp(&store[4], "jumb", 4));
  cbor_item_t *assertion = DataHashAssertion(store);
  ASSERT_NE(nullptr, assertion);
  EXPECT_EQ(nullptr, Value(assertion, "exclusions")) << "a sidecar excludes nothing";
  cbor_decref(&assertion);
  EXPECT_TRUE(ManifestMatches());
  Bytes edited = ReadBytes(Still());
  edited[38] ^= 1;  // horizontal resolution: no picture changes
  WriteBytes(Still(), edited);
  EXPECT_FALSE(ManifestMatches());
}

// The SDK takes no asset beside a sidecar: it judges the store's claim,
// signature and chain, and hashes the store itself, which cannot match.
TEST_F(BmpSidecar, TheReferenceSdkValidatesTheStoreOnItsOwn) {
  const auto stranger = MakeChain("ed25519", "good");
  for (const char *key : {"ed25519", "es256"}) {
    SCOPED_TRACE(key);
    SealingModule signing(Sealing::Signer, key);
    ASSERT_EQ(EmbedStatus::Saved, Save(*signing, Still(), 2));
    ASSERT_TRUE(ManifestMatches());

    const nlohmann::json trusted = testing::SdkReads(Manifest(), signing.chain().RootPath());
    for (const char *code : {"claimSignature.validated", "signingCredential.trusted"}) {
      EXPECT_TRUE(testing::SdkSays(trusted, "success", code)) << code << " " << trusted.dump();
    }
    EXPECT_TRUE(testing::SdkSays(trusted, "failure", "assertion.dataHash.mismatch"))
        << trusted.dump();
    const nlohmann::json untrusted = testing::SdkReads(Manifest(), stranger->RootPath());
    EXPECT_TRUE(testing::SdkSays(untrusted, "failure", "signingCredential.untrusted"))
        << untrusted.dump();
    EXPECT_TRUE(testing::SdkSays(untrusted, "success", "claimSignature.validated"))
        << untrusted.dump();
  }
}

// Whatever sealed the still before, a save leaves exactly the sidecar of
// its own sealing beside it, and none when it seals nothing.
TEST_F(BmpSidecar, ASaveLeavesOnlyItsOwnSidecar) {
  SealingModule modules[] = {SealingModule(Sealing::None), SealingModule(Sealing::SealKey),
                             SealingModule(Sealing::Signer)};
  const Names expected[] = {{"frame.bmp"},
                            {"frame.bmp", "frame.bmp.seal"},
                            {"frame.bmp", "frame.c2pa"}};
  uint32_t seed = 1;
  for (int before = 1; before < 3; ++before) {
    for (int after = 0; after < 3; ++after) {
      SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after));
      ASSERT_EQ(EmbedStatus::Saved, Save(*modules[before], Still(), seed++));
      ASSERT_EQ(expected[before], Entries(dir_.path()));
      ASSERT_EQ(EmbedStatus::Saved, Save(*modules[after], Still(), seed++));
      EXPECT_EQ(expected[after], Entries(dir_.path()));
      if (after == 2) {
        EXPECT_TRUE(ManifestMatches());
      }
    }
  }
}

// A still or a sidecar that cannot be written fails the save before the old
// still or its sidecar changes.
TEST_F(BmpSidecar, ASidecarThatCannotBeWrittenLeavesTheOldPair) {
  SealingModule signing(Sealing::Signer);
  SealingModule sealing(Sealing::SealKey);
  // The still's temporary is written and synced first, then the sidecar's.
  const struct {
    const char *what;
    FileStep step;
    int occurrence;
  } faults[] = {{"the still's write", FileStep::Write, 1},
                {"the still's sync", FileStep::Sync, 1},
                {"the sidecar's sync", FileStep::Sync, 2}};
  ASSERT_EQ(EmbedStatus::Saved, Save(*signing, Still(), 1));
  const Bytes still = ReadBytes(Still()), store = ReadBytes(Manifest());
  for (const auto &fault : faults) {
    SCOPED_TRACE(fault.what);
    InjectFileFault(fault.step, fault.occurrence);
    EXPECT_EQ(EmbedStatus::WriteFailed, Save(*signing, Still(), 2));
    InjectFileFault(fault.step, 0);
    EXPECT_EQ(still, ReadBytes(Still()));
    EXPECT_EQ(store, ReadBytes(Manifest()));
    EXPECT_EQ((Names{"frame.bmp", "frame.c2pa"}), Entries(dir_.path()));
  }

  // A folder where the new sidecar goes, or where the other one would be.
  ASSERT_EQ(EmbedStatus::Saved, Save(*sealing, Still(), 3));
  const Bytes sealed = ReadBytes(Still()), record = ReadBytes(Seal());
  std::filesystem::create_directory(Manifest());
  EXPECT_EQ(EmbedStatus::CannotCreate, Save(*signing, Still(), 4));
  EXPECT_EQ(EmbedStatus::CannotCreate, Save(*sealing, Still(), 4));
  EXPECT_EQ(sealed, ReadBytes(Still()));
  EXPECT_EQ(record, ReadBytes(Seal()));
  EXPECT_EQ((Names{"frame.bmp", "frame.bmp.seal", "frame.c2pa"}), Entries(dir_.path()));
}

// A manifest that finds no memory is made only once the new still is on the
// disk: each allocation of a signed save failed in turn abandons it, with
// the old still and its sidecar as they were and nothing else left.
TEST_F(BmpSidecar, AManifestThatCannotBeMadeLeavesTheOldPair) {
  SealingModule signing(Sealing::Signer);
  ASSERT_EQ(EmbedStatus::Saved, Save(*signing, Still(), 1));
  long failures = 0;
  for (long k = 1; k < 1000; ++k) {
    const Bytes still = ReadBytes(Still()), store = ReadBytes(Manifest());
    FailAllocationNumber(k);
    const EmbedStatus status = Save(*signing, Still(), uint32_t(k + 1));
    const bool failed = FailAllocationNumber(0) == 0;
    EXPECT_EQ((Names{"frame.bmp", "frame.c2pa"}), Entries(dir_.path())) << k;
    if (!failed) {
      EXPECT_EQ(EmbedStatus::Saved, status);
      EXPECT_TRUE(ManifestMatches());
      break;
    }
    ++failures;
    EXPECT_EQ(EmbedStatus::SealFailed, status) << k;
    EXPECT_EQ(still, ReadBytes(Still())) << k;
    EXPECT_EQ(store, ReadBytes(Manifest())) << k;
  }
  EXPECT_GT(failures, 0) << "the signed save allocates";
}

// A link planted at a sidecar's name is removed, never followed: its target
// keeps its bytes, and no file is made where a dangling link points.
TEST_F(BmpSidecar, ALinkAtASidecarsNameIsNeverFollowed) {
  SealingModule signing(Sealing::Signer);
  SealingModule sealing(Sealing::SealKey);
  SealingModule plain(Sealing::None);
  testing::TempDir elsewhere;
  const std::string victim = elsewhere.File("victim"), nowhere = elsewhere.File("nowhere");
  const Bytes victimBytes = {'k', 'e', 'e', 'p'};
  const struct {
    const char *what;
    const std::string &target;
    bool hard;
  } links[] = {{"symbolic", victim, false}, {"dangling", nowhere, false}, {"hard", victim, true}};
  uint32_t seed = 1;
  for (const auto &link : links) {
    for (WatermarkModule *module : {&*signing, &*sealing, &*plain}) {
      SCOPED_TRACE(std::string(link.what) + " link, sealing " +
                   std::to_string(module == &*signing ? 2 : module == &*sealing ? 1 : 0));
      WriteBytes(victim, victimBytes);
      for (const std::string &name : {Manifest(), Seal()}) {
        std::filesystem::remove(name);
        if (link.hard) {
          std::filesystem::create_hard_link(link.target, name);
        } else {
          std::filesystem::create_symlink(link.target, name);
        }
      }
      ASSERT_EQ(EmbedStatus::Saved, Save(*module, Still(), seed++));
      EXPECT_EQ(victimBytes, ReadBytes(victim));
      EXPECT_EQ(1u, std::filesystem::hard_link_count(victim));
      EXPECT_FALSE(std::filesystem::exists(nowhere));
      const Names left = Entries(dir_.path());
      const std::string sidecar = module == &*signing  ? "frame.c2pa"
                                  : module == &*sealing ? "frame.bmp.seal"
                                                        : "";
      EXPECT_EQ(sidecar.empty() ? Names{"frame.bmp"} : (Names{"frame.bmp", sidecar}), left);
      if (!sidecar.empty()) {
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(dir_.File(sidecar))));
        EXPECT_EQ(1u, std::filesystem::hard_link_count(dir_.File(sidecar)));
      }
      if (module == &*signing) {
        EXPECT_TRUE(ManifestMatches());
      }
    }
  }
}

// The step at which a killed save stops.
PairStep gKillAfter;
void KillAtStep(PairStep step) {
  if (step == gKillAfter) raise(SIGKILL);
}

// A save killed after each of its steps leaves the old pair, a still with
// no sidecar, or the new pair: never a still beside another still's
// sidecar, and nothing of its own besides.
TEST_F(BmpSidecar, ASaveKilledAfterAnyStepLeavesNoMismatchedPair) {
  const int unnamed = open(dir_.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (unnamed < 0) {
    GTEST_SKIP() << "the file system of " << dir_.path()
                 << " makes no unnamed files: a killed save leaves its temporary";
  }
  close(unnamed);
  SealingModule signing(Sealing::Signer);
  SealingModule plain(Sealing::None);
  const struct {
    PairStep step;
    bool oldStill;    // the still is the old one
    bool oldSidecar;  // the old sidecar is there; else, for the new still, its own
    bool sidecar;
  } steps[] = {
      {PairStep::SidecarStaged, true, true, true},
      {PairStep::SidecarsRemoved, true, false, false},
      {PairStep::StillWritten, false, false, false},
      {PairStep::SidecarNamed, false, false, true},
  };
  uint32_t seed = 1;
  for (const bool sealed : {true, false}) {
    for (const auto &step : steps) {
      if (!sealed && step.step == PairStep::SidecarStaged) continue;
      if (!sealed && step.step == PairStep::SidecarNamed) continue;
      SCOPED_TRACE((sealed ? "sealed, step " : "unsealed, step ") +
                   std::to_string(int(step.step)));
      ASSERT_EQ(EmbedStatus::Saved, Save(*signing, Still(), seed++));
      const Bytes oldStill = ReadBytes(Still()), oldStore = ReadBytes(Manifest());
      const uint32_t next = seed++;
      gKillAfter = step.step;
      const pid_t pid = fork();
      if (pid == 0) {
        SetPairStepHook(KillAtStep);
        Save(sealed ? *signing : *plain, Still(), next);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

      EXPECT_EQ(step.sidecar ? (Names{"frame.bmp", "frame.c2pa"}) : Names{"frame.bmp"},
                Entries(dir_.path()));
      EXPECT_EQ(step.oldStill, ReadBytes(Still()) == oldStill);
      if (step.sidecar) {
        EXPECT_EQ(step.oldSidecar, ReadBytes(Manifest()) == oldStore);
        EXPECT_TRUE(ManifestMatches());
      }
    }
  }
}

}  // namespace
}  // namespace quarn
