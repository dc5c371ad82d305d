// quarnmark embed on a raw stream: every frame saved as the same frame
// alone would be, in order whatever the number of workers, the frames
// chosen, a short last frame and a failed save named and stopped at, and
// the video matrices converting YUY2 as a player shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "module/byte_order.h"
#include "plain_jpeg.h"
#include "support/test_support.h"
#include "tool_run.h"

namespace quarn {
namespace {

using testing::MakePhotoYuy2;
using testing::Quarnmark;
using testing::ReadBytes;
using testing::RunResult;
using testing::WriteBytes;

constexpr int kWidth = 640, kHeight = 480;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;
const std::string kSize = std::to_string(kWidth) + "x" + std::to_string(kHeight);

// Frame n of the test stream: each frame differs, so order shows.
std::vector<uint8_t> Frame(int n) { return MakePhotoYuy2(kWidth, kHeight, 1 + n); }

std::vector<std::string> NamesIn(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class QuarnmarkStream : public Quarnmark {
 protected:
  // stream.yuy2: frames 0 .. count-1, then extra bytes of a frame cut short.
  std::string MakeStream(int count, size_t extra = 0) {
    std::vector<uint8_t> stream;
    for (int n = 0; n < count; ++n) {
      const std::vector<uint8_t> frame = Frame(n);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const std::vector<uint8_t> cut = Frame(count);
    stream.insert(stream.end(), cut.begin(), cut.begin() + static_cast<long>(extra));
    WriteBytes(File("stream.yuy2"), stream);
    return File("stream.yuy2");
  }

  // The still that `embed` saves of frame n alone.
  std::vector<uint8_t> SavedAlone(int n, const std::string &extension) {
    WriteBytes(File("alone.raw"), Frame(n));
    const std::string still = File("alone" + extension);
    RunResult run = Run({"embed", "--raw", "yuy2", "--size", kSize, File("alone.raw"), still});
    EXPECT_EQ(0, run.status) << run.err;
    return ReadBytes(still);
  }

  RunResult Stream(const std::vector<std::string> &options, const std::string &folder,
                   const std::string &pattern, const std::string &input) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> arguments = {"embed", "--raw", "yuy2", "--size", kSize};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("-");
    arguments.push_back(folder + "/" + pattern);
    return Run(arguments, input);
  }
};

// The plain codec's pixels of a JPEG still.
std::vector<uint8_t> Decoded(const std::vector<uint8_t> &jpeg) {
  std::vector<uint8_t> pixels;
  plain::Samples shape{};
  std::string message;
  EXPECT_TRUE(plain::Decompress(jpeg.data(), jpeg.size(), {}, pixels, shape, message)) << message;
  return pixels;
}

double MeanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// Frame n of a stream is saved as frame n alone is: a BMP still byte for
// byte; a JPEG still's carriers follow how many stills its module saved
// before, so its pixels are those of frame n alone and of no other frame.
// Every still verifies intact, with one worker or several.
TEST_F(QuarnmarkStream, SavesEveryFrameInOrderAsItsFrameAloneWouldBe) {
  const std::string stream = MakeStream(6);
  for (const std::string extension : {".jpg", ".bmp"}) {
    std::vector<std::vector<uint8_t>> alone;
    for (int n = 0; n < 6; ++n) alone.push_back(SavedAlone(n, extension));
    for (const char *workers : {"1", "4"}) {
      const std::string folder = File(std::string("out") + workers + extension);
      RunResult run = Stream({"-j", workers}, folder, "f-%03d" + extension, stream);
      ASSERT_EQ(0, run.status) << run.err;
      EXPECT_EQ("saved 6 stills of 6 frames read\n", run.err);
      ASSERT_EQ(6u, NamesIn(folder).size()) << "no private file is left";
      for (int n = 0; n < 6; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/f-%03d", n);
        const std::vector<uint8_t> still = ReadBytes(folder + name + extension);
        if (extension == ".bmp") {
          EXPECT_EQ(alone[n], still) << folder << name;
          continue;
        }
        const std::vector<uint8_t> pixels = Decoded(still);
        const double own = MeanDifference(Decoded(alone[n]), pixels);
        EXPECT_LT(own, 2.0) << folder << name;
        for (int other = 0; other < 6; ++other) {
          if (other == n) continue;
          EXPECT_GT(MeanDifference(Decoded(alone[other]), pixels), 4 * own + 2);
        }
      }
      RunResult verify = Run({"verify", "-r", folder});
      EXPECT_EQ(0, verify.status) << verify.out;
      EXPECT_EQ("6 checked: 6 intact, 0 altered, 0 not watermarked, 0 errors\n", verify.err);
    }
  }
}

TEST_F(QuarnmarkStream, KeepsTheFramesAskedFor) {
  const std::string stream = MakeStream(6);
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
    int read;
  } cases[] = {
      {{"--every", "2"}, {"s-0.jpg", "s-2.jpg", "s-4.jpg"}, 6},
      {{"--frames", "1-3"}, {"s-1.jpg", "s-2.jpg", "s-3.jpg"}, 4},
      {{"--frames", "4-"}, {"s-4.jpg", "s-5.jpg"}, 6},
      {{"--frames", "2"}, {"s-2.jpg"}, 3},
      {{"--every", "2", "--frames", "1-4"}, {"s-1.jpg", "s-3.jpg"}, 5},
      {{"--frames", "7-9"}, {}, 6},
  };
  int round = 0;
  for (const auto &c : cases) {
    const std::string folder = File("kept" + std::to_string(round++));
    RunResult run = Stream(c.options, folder, "s-%d.jpg", stream);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(c.names, NamesIn(folder)) << c.options[1];
    EXPECT_NE(std::string::npos, run.err.find("of " + std::to_string(c.read) + " frame")) << run.err;
  }
  EXPECT_EQ(SavedAlone(3, ".jpg"), ReadBytes(File("kept1/s-3.jpg")));
}

// A short last frame is named, after every whole frame before it is saved.
// A save that fails stops the stream: the stills before it stay, none
// after it appears, and no private file is left.
TEST_F(QuarnmarkStream, StopsAtAShortFrameOrAFailedSaveWithTheStillsBefore) {
  const std::string cut = MakeStream(3, kFrameBytes / 2);
  RunResult shortRun = Stream({"-j", "3"}, File("short"), "s-%02d.jpg", cut);
  EXPECT_EQ(2, shortRun.status);
  EXPECT_NE(std::string::npos,
            shortRun.err.find("standard input: frame 3 is short: " + std::to_string(kFrameBytes / 2) +
                              " of " + std::to_string(kFrameBytes) + " bytes"))
      << shortRun.err;
  EXPECT_EQ((std::vector<std::string>{"s-00.jpg", "s-01.jpg", "s-02.jpg"}), NamesIn(File("short")));

  const std::string whole = MakeStream(6);
  std::filesystem::create_directories(File("failed/s-2.jpg"));
  RunResult failed = Stream({"-j", "4"}, File("failed"), "s-%d.jpg", whole);
  EXPECT_EQ(1, failed.status);
  EXPECT_NE(std::string::npos, failed.err.find("failed/s-2.jpg: cannot be put in place")) << failed.err;
  EXPECT_EQ((std::vector<std::string>{"s-0.jpg", "s-1.jpg", "s-2.jpg"}), NamesIn(File("failed")));
  EXPECT_TRUE(std::filesystem::is_directory(File("failed/s-2.jpg")));

  RunResult nowhere = Run({"embed", "--raw", "yuy2", "--size", kSize, "-", File("none/s-%d.jpg")},
                          whole);
  EXPECT_EQ(1, nowhere.status);
  EXPECT_NE(std::string::npos, nowhere.err.find("none/s-0.jpg: cannot be saved")) << nowhere.err;
}

// Sealed BMP stills of a stream take their seal files with them into place,
// and unsealed ones saved over them leave none.
TEST_F(QuarnmarkStream, SealsEveryStillOfAStream) {
  const std::string stream = MakeStream(4);
  ASSERT_EQ(0, Run({"keygen", File("me")}).status);
  RunResult run = Stream({"-j", "2", "--seal-key", File("me.key")}, File("sealed"), "s-%d.bmp",
                         stream);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ((std::vector<std::string>{"s-0.bmp", "s-0.bmp.seal", "s-1.bmp", "s-1.bmp.seal",
                                      "s-2.bmp", "s-2.bmp.seal", "s-3.bmp", "s-3.bmp.seal"}),
            NamesIn(File("sealed")));
  RunResult verify = Run({"verify", "--trust", File("me.pub"), "-r", File("sealed")});
  EXPECT_EQ(0, verify.status) << verify.out;
  EXPECT_EQ("4 checked: 4 intact, 0 altered, 0 not watermarked, 0 errors; 4 passed\n", verify.err);

  // Unsealed stills saved over them leave no seal file of the old ones.
  ASSERT_EQ(0, Stream({"-j", "2"}, File("sealed"), "s-%d.bmp", stream).status);
  EXPECT_EQ((std::vector<std::string>{"s-0.bmp", "s-1.bmp", "s-2.bmp", "s-3.bmp"}),
            NamesIn(File("sealed")));
}

// B, G, R of pixel (x, y) of a 24-bit BMP still, y counted from the top.
std::vector<int> BmpPixel(const std::vector<uint8_t> &bmp, int x, int y) {
  const uint32_t offset = GetLe32(bmp.data() + 10);
  const auto width = static_cast<int32_t>(GetLe32(bmp.data() + 18));
  const auto height = static_cast<int32_t>(GetLe32(bmp.data() + 22));
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  const int row = height > 0 ? height - 1 - y : y;
  const uint8_t *pixel = bmp.data() + offset + row * stride + static_cast<size_t>(x) * 3;
  return {pixel[0], pixel[1], pixel[2]};
}

void ExpectNear(const std::vector<int> &expected, const std::vector<int> &actual,
                const std::string &what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(expected[c], actual[c], 3) << what << " channel " << c;
}

// Flat bands of limited-range YUY2: black, white, and the red of each
// standard. Through its matrix each reads as a player shows it; the
// engine's own full-range rule leaves black at 16.
TEST_F(QuarnmarkStream, MatricesConvertYuy2AsAPlayerShowsIt) {
  struct Band {
    uint8_t y, cb, cr;
  };
  const Band bands[] = {{16, 128, 128}, {235, 128, 128}, {63, 102, 240}, {81, 90, 240}};
  constexpr int kBandRows = kHeight / 4;
  std::vector<uint8_t> frame;
  for (const Band &band : bands) {
    for (int i = 0; i < kWidth * kBandRows / 2; ++i) {
      frame.insert(frame.end(), {band.y, band.cb, band.y, band.cr});
    }
  }
  WriteBytes(File("bands.yuy2"), frame);
  const auto save = [&](const std::vector<std::string> &matrix, const std::string &name) {
    std::vector<std::string> arguments = {"embed", "--raw", "yuy2", "--size", kSize};
    arguments.insert(arguments.end(), matrix.begin(), matrix.end());
    arguments.push_back(File("bands.yuy2"));
    arguments.push_back(File(name));
    RunResult run = Run(arguments);
    EXPECT_EQ(0, run.status) << run.err;
    return ReadBytes(File(name));
  };
  const auto centre = [](int band) { return band * kBandRows + kBandRows / 2; };
  const std::vector<int> black = {0, 0, 0}, white = {255, 255, 255}, red = {0, 0, 255};
  const std::vector<uint8_t> bt709 = save({"--matrix", "bt709"}, "709.bmp");
  ExpectNear(black, BmpPixel(bt709, 40, centre(0)), "bt709 black");
  ExpectNear(white, BmpPixel(bt709, 40, centre(1)), "bt709 white");
  ExpectNear(red, BmpPixel(bt709, 40, centre(2)), "bt709 red");
  const std::vector<uint8_t> bt601 = save({"--matrix", "bt601"}, "601.bmp");
  ExpectNear(black, BmpPixel(bt601, 40, centre(0)), "bt601 black");
  ExpectNear(red, BmpPixel(bt601, 40, centre(3)), "bt601 red");
  const std::vector<uint8_t> own = save({}, "own.bmp");
  ExpectNear({16, 16, 16}, BmpPixel(own, 40, centre(0)), "the engine's black");

  // A stream converts the same way.
  RunResult run = Run({"embed", "--raw", "yuy2", "--size", kSize, "--matrix", "bt709", "-",
                       File("s-%d.bmp")},
                      File("bands.yuy2"));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(bt709, ReadBytes(File("s-0.bmp")));
}

TEST_F(QuarnmarkStream, StreamArgumentsThatCannotWork) {
  WriteBytes(File("frame.raw"), Frame(0));
  const std::string raw = File("frame.raw");
  const struct {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{"embed", raw, File("s-%d.jpg")}, "a numbered OUTPUT saves a raw stream"},
      {{"embed", "--raw", "yuy2", "--size", kSize, raw, File("s-%d.jpg")},
       "a numbered OUTPUT saves a raw stream"},
      {{"embed", "--every", "2", "--raw", "yuy2", "--size", kSize, raw, File("o.jpg")},
       "--every and --frames choose frames of a stream"},
      {{"embed", "--raw", "yuy2", "--size", kSize, "-", File("s-%s.jpg")},
       "a frame number is %d, %5d or %05d"},
      {{"embed", "--raw", "yuy2", "--size", kSize, "-", File("s-%d-%d.jpg")},
       "the name needs one frame number"},
      {{"embed", "--raw", "yuy2", "--size", kSize, "--every", "0", "-", File("s-%d.jpg")},
       "--every must be a whole number from 1"},
      {{"embed", "--raw", "yuy2", "--size", kSize, "--frames", "5-2", "-", File("s-%d.jpg")},
       "the last of --frames must be a whole number from 5"},
      {{"embed", "--raw", "bgr24", "--size", kSize, "--matrix", "bt709", raw, File("o.jpg")},
       "--matrix converts yuy2 frames"},
      {{"embed", "--raw", "yuy2", "--size", kSize, "--matrix", "bt2020", raw, File("o.jpg")},
       "--matrix must be bt601 or bt709, not 'bt2020'"},
  };
  for (const auto &c : cases) {
    RunResult run = Run(c.arguments);
    EXPECT_EQ(2, run.status) << c.message;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
  EXPECT_EQ((std::vector<std::string>{"frame.raw", "stderr", "stdout"}), NamesIn(dir_.path().string()));
}

}  // namespace
}  // namespace quarn
