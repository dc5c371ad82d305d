// The exported calls made from several threads at once behave as if made one
// after the other, and a call from inside another on the same thread is
// refused instead of waiting for itself.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_test_codec.h"
#include "support/loaded_library.h"

namespace quarn::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Each thread's own picture: a size of its own, and every second one larger
// than the buffers' first capacity, so that calls keep growing them.
struct Picture {
  int width, height;
  Bytes frame;
  Bytes bmp;  // the still that one call on its own writes
};

int Tamper(ExtractFn extract, const std::string &path, bool *found) {
  int width = 0, height = 0, tamper = -1;
  *found = extract(path.c_str(), &width, &height, &tamper) != nullptr;
  return tamper;
}

TEST(ConcurrentCalls, OverlappingCallsBehaveAsIfMadeOneAfterTheOther) {
  const Bytes logoFile = DefaultLogoFile();
  LoadedLibrary lib(&logoFile);
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;

  std::vector<Picture> pictures;
  for (int k = 0; k < kThreads; ++k) {
    const bool large = k % 2 == 1;
    Picture p{large ? 1024 - 16 * k : 96 + 16 * k, large ? 768 - 16 * k : 64 + 8 * k, {}, {}};
    p.frame = MakePhotoFrame(p.width, p.height, 100 + k);
    const std::string path = lib.File("reference.bmp");
    EXPECT_EQ(1, lib.embedBmp(p.frame.data(), p.width, p.height, 0, 0, path.c_str()));
    p.bmp = ReadBytes(path);
    pictures.push_back(std::move(p));
  }
  // Stills to check: one good and one altered of each format.
  const std::string goodBmp = lib.File("good.bmp"), badBmp = lib.File("bad.bmp");
  const std::string goodJpg = lib.File("good.jpg"), badJpg = lib.File("bad.jpg");
  WriteBytes(goodBmp, pictures[1].bmp);
  Bytes altered = pictures[1].bmp;
  altered[54 + 5000] ^= 1;
  WriteBytes(badBmp, altered);
  ASSERT_EQ(1, lib.embedJpg(pictures[1].frame.data(), pictures[1].width, pictures[1].height, 0,
                            0, 90, goodJpg.c_str()));
  // Its scan cut short, the trailer appended again.
  const Bytes jpeg = ReadBytes(goodJpg), stream = StreamOf(jpeg);
  WriteBytes(badJpg, Concat(Bytes(stream.begin(), stream.begin() + stream.size() * 2 / 3),
                            TrailerOf(jpeg)));
  lib.setNoticeHandler([](const char *, const char *, void *) {}, nullptr);
  bool seen = false;
  ASSERT_EQ(1, Tamper(lib.extractJpg, badJpg, &seen)) << "the altered JPEG is seen alone";

  std::atomic<int> failedEmbeds{0}, wrongStills{0}, wrongVerdicts{0};
  auto work = [&](int k) {
    bool found = false;
    const Picture &p = pictures[k];
    const std::string bmp = lib.File("thread" + std::to_string(k) + ".bmp");
    const std::string jpg = lib.File("thread" + std::to_string(k) + ".jpg");
    for (int round = 0; round < kRounds; ++round) {
      if (lib.embedBmp(p.frame.data(), p.width, p.height, 0, 0, bmp.c_str()) != 1) ++failedEmbeds;
      if (ReadBytes(bmp) != p.bmp) ++wrongStills;
      if (lib.embedJpg(p.frame.data(), p.width, p.height, 0, 0, 80, jpg.c_str()) != 1) {
        ++failedEmbeds;
      }
      int width = 0, height = 0;
      DecodePixels(ReadBytes(jpg), &width, &height);
      if (width != p.width || height != p.height) ++wrongStills;
      if (Tamper(lib.extractJpg, jpg, &found) != 0 || !found) ++wrongVerdicts;
      if (Tamper(lib.extractBmp, goodBmp, &found) != 0 || !found) ++wrongVerdicts;
      if (Tamper(lib.extractBmp, badBmp, &found) != 1 || !found) ++wrongVerdicts;
      if (Tamper(lib.extractJpg, goodJpg, &found) != 0 || !found) ++wrongVerdicts;
      if (Tamper(lib.extractJpg, badJpg, &found) != 1) ++wrongVerdicts;
    }
  };
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) threads.emplace_back(work, k);
  for (std::thread &t : threads) t.join();
  lib.setNoticeHandler(nullptr, nullptr);
  EXPECT_EQ(0, failedEmbeds.load());
  EXPECT_EQ(0, wrongStills.load());
  EXPECT_EQ(0, wrongVerdicts.load());
}

// Inside a notice handler the module is half-way through the extraction that
// shows the notice.
struct Nested {
  LoadedLibrary *lib;
  std::string still;
  Bytes frame;
  int embedded = -1;
  bool extracted = true;
  int tamper = -1;
  QuarnVerdict verdict{};
};

void CallBackIn(const char *, const char *, void *context) {
  auto *nested = static_cast<Nested *>(context);
  LoadedLibrary &lib = *nested->lib;
  nested->embedded = lib.embedBmp(nested->frame.data(), 64, 48, 0, 0, nested->still.c_str());
  int width = 0, height = 0;
  nested->extracted =
      lib.extractJpg(nested->still.c_str(), &width, &height, &nested->tamper) != nullptr;
  nested->verdict.size = sizeof nested->verdict;
  lib.verifyStill(nested->still.c_str(), &nested->verdict);
  lib.setNoticeHandler(nullptr, nullptr);  // replacing the handler still works
}

TEST(ConcurrentCalls, ACallFromInsideACallIsRefused) {
  const Bytes logoFile = DefaultLogoFile();
  LoadedLibrary lib(&logoFile);
  const Bytes frame = MakePhotoFrame(96, 64);
  const std::string path = lib.File("damaged.jpg");
  ASSERT_EQ(1, lib.embedJpg(frame.data(), 96, 64, 0, 0, 90, path.c_str()));
  const Bytes file = ReadBytes(path);
  const Bytes stream = StreamOf(file);
  WriteBytes(path, Concat(Bytes(stream.begin(), stream.begin() + stream.size() * 2 / 3),
                          TrailerOf(file)));

  Nested nested{&lib, lib.File("nested.bmp"), MakePhotoFrame(64, 48)};
  lib.setNoticeHandler(CallBackIn, &nested);
  bool found = false;
  EXPECT_EQ(1, Tamper(lib.extractJpg, path, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(0, nested.embedded);
  EXPECT_FALSE(nested.extracted);
  EXPECT_EQ(1, nested.tamper);
  EXPECT_STREQ("nested-call", nested.verdict.reasonName);
  EXPECT_FALSE(std::filesystem::exists(nested.still));

  // The handler removed itself, and the lock was left free.
  EXPECT_EQ(1, Tamper(lib.extractJpg, path, &found));
  EXPECT_EQ(1, lib.embedBmp(nested.frame.data(), 64, 48, 0, 0, nested.still.c_str()));
}

}  // namespace
}  // namespace quarn::testing
