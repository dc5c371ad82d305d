// Every allocation of a call made to fail in turn, the engine's working
// buffers and the codec's pools alike: the call fails as it must, loses
// nothing, and the next call works.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "bmp/bmp_extract.h"
#include "jpeg/codec_memory_faults.h"
#include "jpeg/jpeg_extract.h"
#include "jpeg_test_codec.h"
#include "module/random.h"
#include "seal/claim_signer.h"
#include "still/bmp_still_save.h"
#include "still/jpeg_still_save.h"
#include "support/flat_jpeg.h"
#include "support/reference_sdk.h"
#include "support/test_support.h"
#include "verdict/still_verdict.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

enum class Seam { Engine, Codec };

// Arms or disarms one seam; returns what was left of its previous count.
long Arm(Seam seam, long k) {
  return seam == Seam::Engine ? FailAllocationNumber(k)
                              : FailCodecAllocationNumber(k);
}

constexpr long kMostAllocations = 2000;

class AllocationFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = testing::MakePhotoFrame(kWidth, kHeight, 7);
    const FrameLayout layout = testing::Bgr24Frame(kWidth, kHeight, RowOrder::TopFirst);
    ASSERT_EQ(EmbedStatus::Saved,
              EmbedJpeg(*module, frame.data(), layout, 80, jpegPath.c_str()).status);
    rotation = module->RotationOffset;
    ASSERT_EQ(EmbedStatus::Saved, EmbedBmp(*module, frame.data(), layout, bmpPath.c_str()).status);
    progressive = testing::Concat(
        testing::RewriteCoefficients(testing::StreamOf(testing::ReadBytes(jpegPath)),
                                     testing::Rewrite::Progressive),
        testing::TrailerOf(testing::ReadBytes(jpegPath)));
  }
  void TearDown() override {
    FailAllocationNumber(0);
    FailCodecAllocationNumber(0);
  }

  // Makes the k-th allocation of seam fail for k = 1, 2, ... until attempt
  // no longer reaches the k-th. attempt runs one call, checks what a failed
  // or a successful call must leave and returns whether it succeeded; after
  // each failure it runs once more unarmed and must succeed. Returns the
  // number of allocations the call made.
  long FailEachAllocation(Seam seam, const std::function<bool()> &attempt) {
    for (long k = 1; k <= kMostAllocations; ++k) {
      Arm(seam, k);
      const bool succeeded = attempt();
      if (Arm(seam, 0) != 0) {
        EXPECT_TRUE(succeeded) << "failed with no allocation failing";
        return k - 1;
      }
      EXPECT_FALSE(succeeded) << "allocation " << k << " failed unnoticed";
      EXPECT_TRUE(attempt()) << "the call after allocation " << k << " failed";
      if (HasFailure()) return k;
    }
    ADD_FAILURE() << "more than " << kMostAllocations << " allocations";
    return kMostAllocations;
  }

  // Without working buffers, so that the call has to allocate them.
  void ReleaseBuffers() {
    ReleaseBytes(module->FrameBuffer.data);
    ReleaseBytes(module->StreamBuffer.data);
    module->FrameBuffer = {};
    module->StreamBuffer = {};
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // An embedding over an existing target: on failure, which is always for
  // want of memory (told as failed, for the seal), the target and the
  // folder are as they were.
  bool Embed(const std::function<Embedding(const char *)> &embed, const std::string &path,
             EmbedStatus failed = EmbedStatus::OutOfMemory) {
    const Bytes before = testing::ReadBytes(path);
    const std::vector<std::string> entries = FolderEntries();
    ReleaseBuffers();
    const EmbedStatus status = embed(path.c_str()).status;
    EXPECT_EQ(FolderEntries(), entries);
    if (status != EmbedStatus::Saved) {
      EXPECT_TRUE(status == EmbedStatus::OutOfMemory || status == failed) << int(status);
      EXPECT_EQ(testing::ReadBytes(path), before);
    }
    return status == EmbedStatus::Saved;
  }

  // The extraction's findings, from buffers released, WorkingBits set to
  // the JPEG still's rotated logo and the generator seeded alike each time.
  struct Outcome {
    Extraction found;
    Bytes result;
    Bytes working;
  };
  Outcome Run(const std::function<Extraction()> &extract) {
    ReleaseBuffers();
    std::memset(module->ResultBits, 7, kLogoBitCount);
    for (int i = 0; i < kLogoBitCount; ++i) {
      module->WorkingBits[i] = logo[(rotation + i) % kLogoBitCount];
    }
    SeedRandom(11);
    const Extraction found = extract();
    return {found, Bytes(module->ResultBits, module->ResultBits + kLogoBitCount),
            Bytes(module->WorkingBits, module->WorkingBits + kLogoBitCount)};
  }

  // An extraction attempt: on success exactly what the call finds with
  // nothing failing; on failure the result, tamper flag and ResultBits that
  // the format gives for the failing step.
  std::function<bool()> Extract(std::function<Extraction()> extract, int refusedTamper) {
    const Outcome reference = Run(extract);
    EXPECT_NE(reference.found.bits, nullptr);
    return [this, extract, refusedTamper, reference] {
      const Outcome got = Run(extract);
      SeedRandom(11);
      Bytes noise(kLogoBitCount);
      FillWithNoise(noise.data());
      switch (got.found.status) {
        case ExtractStatus::OutOfMemory:
          EXPECT_EQ(got.found.bits, nullptr);
          EXPECT_EQ(got.found.tamper, refusedTamper);
          EXPECT_EQ(got.result, Bytes(kLogoBitCount, 7));
          return false;
        case ExtractStatus::CodecFailure:
          EXPECT_EQ(got.found.bits, module->ResultBits);
          EXPECT_EQ(got.found.tamper, 1);
          EXPECT_EQ(got.result, noise);
          // The decided bits of a failed decode are not kept.
          for (int i = 0; i < kLogoBitCount; ++i) {
            EXPECT_EQ(got.working[i], logo[(rotation + i) % kLogoBitCount]);
          }
          return false;
        default:
          EXPECT_EQ(got.found.status, reference.found.status);
          EXPECT_EQ(got.found.tamper, reference.found.tamper);
          EXPECT_EQ(got.result, reference.result);
          return true;
      }
    };
  }

  static constexpr int kWidth = 128;
  static constexpr int kHeight = 96;
  testing::StartedModule module;
  testing::TempDir dir;
  const std::string jpegPath = dir.File("still.jpg");
  const std::string bmpPath = dir.File("still.bmp");
  const Bytes logo = testing::DefaultLogoBits();
  Bytes frame;
  const Bytes yuy2 = testing::MakePhotoYuy2(kWidth, kHeight);
  Bytes progressive;
  int rotation = 0;

  // The photo frame in either pixel format, top row first.
  struct Input {
    const uint8_t *pixels;
    FrameLayout layout;
  };
  Input Photo(bool packed) const {
    return {packed ? yuy2.data() : frame.data(),
            {kWidth, kHeight, packed ? PixelFormat::Yuy2 : PixelFormat::Bgr24,
             RowOrder::TopFirst}};
  }
};

TEST_F(AllocationFaults, JpegEmbedding) {
  for (bool packed : {false, true}) {
    const Input in = Photo(packed);
    const auto embed = [&](const char *path) {
      return EmbedJpeg(*module, in.pixels, in.layout, 80, path);
    };
    // The converted frame (a 24-bit frame is compressed where it lies),
    // then the stream as it is delivered.
    EXPECT_EQ(FailEachAllocation(Seam::Engine, [&] { return Embed(embed, jpegPath); }),
              packed ? 2 : 1)
        << "packed " << packed;
    EXPECT_GT(FailEachAllocation(Seam::Codec, [&] { return Embed(embed, jpegPath); }), 20)
        << "packed " << packed;
  }
}

// A signed still's manifest is laid out and signed in sinks of its own, and
// the still grows to take it: each of those allocations failing fails the
// save, and leaves the target as it was.
TEST_F(AllocationFaults, SignedJpegEmbedding) {
  const auto chain = testing::MakeChain("es256", "good");
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(module->Seal.signer, chain->chain.c_str(), chain->key.c_str()).refusal);
  const Input in = Photo(false);
  const auto embed = [&](const char *path) {
    return EmbedJpeg(*module, in.pixels, in.layout, 80, path);
  };
  EXPECT_GT(FailEachAllocation(Seam::Engine,
                               [&] { return Embed(embed, jpegPath, EmbedStatus::SealFailed); }),
            10);
}

TEST_F(AllocationFaults, JpegExtraction) {
  testing::NoticeRecorder notices;
  const auto fromFile = [&] { return ExtractJpeg(*module, jpegPath.c_str()); };
  EXPECT_EQ(FailEachAllocation(Seam::Engine, Extract(fromFile, 1)), 1);
  EXPECT_GT(FailEachAllocation(Seam::Codec, Extract(fromFile, 1)), 10);
  // A multi-scan stream keeps the whole picture's coefficients in arrays
  // the codec realizes at the start of the decompression.
  const auto multiScan = [&] {
    return ExtractJpegFromMemory(*module, progressive.data(),
                                 static_cast<int64_t>(progressive.size()));
  };
  EXPECT_GT(FailEachAllocation(Seam::Codec, Extract(multiScan, 1)), 10);
  // An out-of-memory error is fatal, never a warning.
  EXPECT_TRUE(notices.texts.empty());
}

TEST_F(AllocationFaults, BmpEmbeddingAndExtraction) {
  for (bool packed : {false, true}) {
    const Input in = Photo(packed);
    const auto embed = [&](const char *path) {
      return EmbedBmp(*module, in.pixels, in.layout, path);
    };
    EXPECT_EQ(FailEachAllocation(Seam::Engine, [&] { return Embed(embed, bmpPath); }), 1)
        << "packed " << packed;
  }
  const auto fromFile = [&] { return ExtractBmp(*module, bmpPath.c_str()); };
  EXPECT_EQ(FailEachAllocation(Seam::Engine, Extract(fromFile, 0)), 1);
}

// The detailed verdict of both stills: a failed allocation gives the error
// for want of memory, or the codec failure that the extraction reports for
// the codec's, and never another verdict.
TEST_F(AllocationFaults, DetailedVerdict) {
  testing::NoticeRecorder notices;
  // The JPEG check allocates in the decode's pools, then in the context
  // that gives the standard tables; the BMP check has no codec.
  const struct {
    std::string path;
    long codecAllocations;
  } stills[] = {{jpegPath, 10}, {bmpPath, 0}};
  for (const auto &still : stills) {
    const std::string &path = still.path;
    QuarnVerdict reference;
    VerifyStill(*module, path.c_str(), reference);
    const auto verify = [&] {
      ReleaseBuffers();
      QuarnVerdict v;
      VerifyStill(*module, path.c_str(), v);
      if (v.reason != reference.reason) {
        EXPECT_TRUE(v.reason == QUARN_REASON_OUT_OF_MEMORY ||
                    v.reason == QUARN_REASON_CODEC_FAILURE)
            << v.reasonText;
      }
      return v.reason == reference.reason;
    };
    EXPECT_EQ(FailEachAllocation(Seam::Engine, verify), 1) << path;
    EXPECT_GE(FailEachAllocation(Seam::Codec, verify), still.codecAllocations) << path;
  }
}

// A map's allocations in turn, the carrier log's room, the grid's, the
// map's working arrays and the labelling of the handed-over rectangles: a
// failed one leaves no map, never a map made without it, and the verdict
// as it was.
TEST_F(AllocationFaults, MapsAreWholeOrNone) {
  const std::string editedPath = dir.File("edited.jpg");
  const Bytes still = testing::ReadBytes(jpegPath);
  uint32_t state = 9;
  testing::WriteBytes(
      editedPath,
      testing::Concat(testing::EditCoefficients(testing::StreamOf(still),
                                                [&](int component, int row, int column,
                                                    JCOEF *block) {
                                                  if (component != 0 || row < 4 || row > 7 ||
                                                      column < 4 || column > 9) {
                                                    return;
                                                  }
                                                  for (int i = 1; i < 64; ++i) {
                                                    state = state * 1103515245u + 12345u;
                                                    block[i] = static_cast<JCOEF>(
                                                        static_cast<int>(state >> 16) % 25 - 12);
                                                  }
                                                }),
                      testing::TrailerOf(still)));
  // The BMP still with bytes of a few rows rewritten.
  const std::string editedBmpPath = dir.File("edited.bmp");
  Bytes bmp = testing::ReadBytes(bmpPath);
  for (size_t i = 54 + 20 * kWidth * 3; i < 54 + 24 * kWidth * 3; i += 7) bmp[i] ^= 1;
  testing::WriteBytes(editedBmpPath, bmp);
  for (const std::string &path : {editedPath, editedBmpPath}) {
    struct Mapped {
      QuarnVerdict verdict;
      QuarnTamperMap map{};
      QuarnTamperRect rects[8];
      std::vector<QuarnTamperCell> cells = std::vector<QuarnTamperCell>(kWidth * kHeight / 64);
    };
    const auto verify = [&](Mapped &m) {
      ReleaseBuffers();
      ReleaseCarrierLog(module->MapCarriers);
      TamperGrid grid;
      VerifyStill(*module, path.c_str(), m.verdict, &grid);
      m.map.size = static_cast<int>(sizeof m.map);
      m.map.cells = m.cells.data();
      m.map.cellCapacity = static_cast<int>(m.cells.size());
      m.map.rects = m.rects;
      m.map.rectCapacity = 8;
      HandOverTamperMap(grid.map, m.map);
      ReleaseTamperGrid(grid);
    };
    Mapped reference;
    verify(reference);
    ASSERT_EQ(1, reference.map.mapped) << path;
    ASSERT_GT(reference.map.alteredCells, 0) << path;
    const auto attempt = [&] {
      Mapped got;
      verify(got);
      if (got.verdict.reason != reference.verdict.reason) {
        EXPECT_EQ(QUARN_REASON_OUT_OF_MEMORY, got.verdict.reason) << got.verdict.reasonText;
        return false;
      }
      if (got.map.mapped == 0) {
        EXPECT_EQ(0, got.map.columns);
        EXPECT_EQ(0, got.map.alteredCells);
        return false;
      }
      EXPECT_EQ(0, std::memcmp(&got.map.width, &reference.map.width,
                               offsetof(QuarnTamperMap, cellCapacity) -
                                   offsetof(QuarnTamperMap, width)));
      EXPECT_EQ(got.map.savedAgain, reference.map.savedAgain);
      EXPECT_EQ(0, std::memcmp(got.cells.data(), reference.cells.data(),
                               got.cells.size() * sizeof(QuarnTamperCell)));
      return true;
    };
    // The whole file, then the map's own: the JPEG map has several stages.
    EXPECT_GE(FailEachAllocation(Seam::Engine, attempt), path == editedBmpPath ? 4 : 8) << path;
  }
}

// A picture of 65500 x 16384 pixels in a 4 MB stream that the check reads
// in a fraction of a second: its carrier log alone would take 500 MB. The
// map's bound refuses it before the system is asked, and the check goes on
// without it: the same verdict, no map, and no room kept.
TEST_F(AllocationFaults, AHugeStillIsCheckedButNotMapped) {
  const Bytes huge = testing::Concat(testing::FlatGrayJpegStream(65500, 16384),
                                     testing::TrailerOf(testing::ReadBytes(jpegPath)));
  const auto length = static_cast<int64_t>(huge.size());
  QuarnVerdict checked, mapped;
  VerifyStillBytes(*module, huge.data(), length, checked);
  TamperGrid grid;
  VerifyStillBytes(*module, huge.data(), length, mapped, nullptr, &grid);
  EXPECT_EQ(checked.reason, QUARN_REASON_REWRITTEN) << checked.reasonText;
  EXPECT_EQ(0, std::memcmp(&checked, &mapped, sizeof checked));
  EXPECT_EQ(0, grid.map.columns);
  EXPECT_EQ(0, module->MapCarriers.blockCapacity);
  ReleaseTamperGrid(grid);
}

}  // namespace
}  // namespace quarn
