// The encoder on the worker threads against the one-thread encoder: the
// same stream byte for byte, however the frame is cut into stripes, and a
// failure part-way that loses nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "jpeg/codec_memory_faults.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/striped_encoder.h"
#include "module/random.h"
#include "platform/worker_threads.h"
#include "still/jpeg_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

struct OwnedBuffer {
  ByteBuffer buffer;
  ~OwnedBuffer() { ReleaseBytes(buffer.data); }
  Bytes Stream(int32_t n) const { return {buffer.data, buffer.data + n}; }
};

Bytes Bits(uint32_t seed) {
  Bytes bits(kLogoBitCount);
  for (int i = 0; i < kLogoBitCount; ++i) bits[i] = ((i * 2654435761u + seed) >> 13) & 1;
  return bits;
}

struct Encoded {
  Bytes stream;
  Embedding failure;
};

// stripeMcuRows 0: the encoder on one thread.
Encoded Encode(const Bytes &frame, int width, int height, RowOrder order, int quality,
               int stripeMcuRows, const MarkerSegment *segment = nullptr) {
  const Bytes bits = Bits(static_cast<uint32_t>(width * 131 + height));
  OwnedBuffer out;
  Encoded encoded;
  const int32_t n =
      stripeMcuRows == 0
          ? EncodeWatermarkedJpeg(frame.data(), width, height, order, out.buffer, quality,
                                  bits.data(), encoded.failure, segment)
          : EncodeStripedJpeg(frame.data(), width, height, order, out.buffer, quality,
                              bits.data(), encoded.failure, segment, stripeMcuRows);
  encoded.stream = out.Stream(n);
  return encoded;
}

class StripedEncoder : public ::testing::Test {
 protected:
  void SetUp() override { SetWorkerThreads(4); }
  void TearDown() override {
    SetWorkerThreads(1);
    FailAllocationNumber(0);
    FailCodecAllocationNumber(0);
  }
};

// Sizes that fill the last MCU row and column and sizes that do not, one
// MCU row, 1x1, every width from 1 to 33, in stripes of one and of two MCU
// rows, at each quality and in both row orders.
TEST_F(StripedEncoder, WritesTheSerialStreamForEveryShape) {
  struct Size {
    int width, height;
  };
  std::vector<Size> sizes = {{1, 1}, {16, 16}, {64, 16}, {48, 48}, {130, 77}, {17, 200}};
  for (int width = 1; width <= 33; ++width) sizes.push_back({width, 37});
  for (const Size size : sizes) {
    const Bytes frame = testing::MakePhotoFrame(size.width, size.height, 3);
    for (const int quality : {1, 50, 75, 95, 100}) {
      for (const RowOrder order : {RowOrder::TopFirst, RowOrder::BottomFirst}) {
        const Encoded serial = Encode(frame, size.width, size.height, order, quality, 0);
        ASSERT_FALSE(serial.stream.empty());
        for (const int stripeMcuRows : {1, 2}) {
          ASSERT_EQ(serial.stream, Encode(frame, size.width, size.height, order, quality,
                                          stripeMcuRows).stream)
              << size.width << "x" << size.height << " q" << quality << " stripes of "
              << stripeMcuRows << (order == RowOrder::BottomFirst ? " bottom first" : "");
        }
      }
    }
  }
}

// Pieces that meet at every bit offset, 0xFF bytes where they meet, and a
// segment before the frame header: a larger frame of fine texture in many
// stripes.
TEST_F(StripedEncoder, JoinsManyStripesWithASegment) {
  const int width = 333, height = 301;
  const Bytes frame = testing::MakePhotoFrame(width, height, 9);
  const uint8_t data[] = {'s', 'e', 'g'};
  const MarkerSegment segment{0xEF, data, sizeof data};
  for (const int quality : {75, 100}) {
    const Encoded serial = Encode(frame, width, height, RowOrder::TopFirst, quality, 0, &segment);
    for (const int stripeMcuRows : {1, 3, 7, 19, 40}) {
      EXPECT_EQ(serial.stream, Encode(frame, width, height, RowOrder::TopFirst, quality,
                                      stripeMcuRows, &segment).stream)
          << "q" << quality << " stripes of " << stripeMcuRows;
    }
  }
}

// A uniform frame: no carrier at all, and every DC difference 0 across the
// stripes' joins.
TEST_F(StripedEncoder, WritesAUniformFrameAsTheSerialEncoder) {
  const Bytes grey(96 * 80 * 3, 128);
  EXPECT_EQ(Encode(grey, 96, 80, RowOrder::TopFirst, 50, 0).stream,
            Encode(grey, 96, 80, RowOrder::TopFirst, 50, 1).stream);
}

TEST_F(StripedEncoder, RefusesWhatTheSerialEncoderRefuses) {
  const Bytes frame = testing::MakePhotoFrame(16, 16);
  for (const int width : {0, 70000}) {
    const Encoded striped = Encode(frame, width, 16, RowOrder::TopFirst, 75, 1);
    EXPECT_TRUE(striped.stream.empty());
    EXPECT_EQ(EmbedStatus::CodecError, striped.failure.status);
    EXPECT_EQ(Encode(frame, width, 16, RowOrder::TopFirst, 75, 0).failure.codecMessage,
              striped.failure.codecMessage);
  }
}

// Every allocation of the engine and of the codec's pools made to fail in
// turn: the call fails with out-of-memory, all its stripes' work is over
// when it returns, and the next call writes the serial stream.
TEST_F(StripedEncoder, FailsCleanlyWhereverMemoryRunsOut) {
  const int width = 90, height = 70;
  const Bytes frame = testing::MakePhotoFrame(width, height, 5);
  const Bytes serial = Encode(frame, width, height, RowOrder::TopFirst, 75, 0).stream;
  for (auto arm : {FailAllocationNumber, FailCodecAllocationNumber}) {
    long k = 1;
    for (; k < 500; ++k) {
      arm(k);
      const Encoded striped = Encode(frame, width, height, RowOrder::TopFirst, 75, 1);
      if (arm(0) != 0) break;
      EXPECT_TRUE(striped.stream.empty()) << "allocation " << k;
      EXPECT_EQ(EmbedStatus::OutOfMemory, striped.failure.status) << "allocation " << k;
      ASSERT_EQ(serial, Encode(frame, width, height, RowOrder::TopFirst, 75, 1).stream);
    }
    EXPECT_GT(k, 5);
    EXPECT_LT(k, 500);
  }
}

long ThreadsOfThisProcess() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

// The threads of this process once the count has come to expected, or after
// two seconds: a joined thread has left its start routine, but the kernel
// may list its task a moment longer.
long ThreadsOfThisProcessOnceAt(long expected) {
  long count = ThreadsOfThisProcess();
  for (int wait = 0; count != expected && wait < 200; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadsOfThisProcess();
  }
  return count;
}

// A save that fails part-way returns with all its work done, and turning
// the threads off again leaves none of the library's running.
TEST_F(StripedEncoder, LeavesNoThreadRunningOnceTurnedOff) {
  const Bytes frame = testing::MakePhotoFrame(64, 64, 8);
  // A first threaded save may start a sanitizer's own helper thread, which
  // stays; only the library's are counted.
  SetWorkerThreads(4);
  ASSERT_FALSE(Encode(frame, 64, 64, RowOrder::TopFirst, 75, 1).stream.empty());
  SetWorkerThreads(1);
  const long before = ThreadsOfThisProcess();
  SetWorkerThreads(4);
  ASSERT_FALSE(Encode(frame, 64, 64, RowOrder::TopFirst, 75, 1).stream.empty());
  EXPECT_EQ(before + 3, ThreadsOfThisProcess());
  FailCodecAllocationNumber(40);  // in a stripe, past the headers
  EXPECT_EQ(EmbedStatus::OutOfMemory, Encode(frame, 64, 64, RowOrder::TopFirst, 75, 1).failure.status);
  SetWorkerThreads(1);
  EXPECT_EQ(before, ThreadsOfThisProcessOnceAt(before));
}

// Two callers at once, as the engine's own hosts may make them (the exports
// take turns): one shares its stripes out, the other works them alone, and
// both write the serial stream.
TEST_F(StripedEncoder, TwoCallersAtOnceBothWriteTheSerialStream) {
  const int width = 200, height = 150;
  const Bytes frame = testing::MakePhotoFrame(width, height, 4);
  const Bytes serial = Encode(frame, width, height, RowOrder::TopFirst, 80, 0).stream;
  Bytes streams[2];
  std::thread other([&] {
    for (int round = 0; round < 20; ++round) {
      streams[1] = Encode(frame, width, height, RowOrder::TopFirst, 80, 1).stream;
      if (streams[1] != serial) return;
    }
  });
  for (int round = 0; round < 20; ++round) {
    streams[0] = Encode(frame, width, height, RowOrder::TopFirst, 80, 1).stream;
    if (streams[0] != serial) break;
  }
  other.join();
  EXPECT_EQ(serial, streams[0]);
  EXPECT_EQ(serial, streams[1]);
}

// A child of fork has none of its parent's worker threads: its saves still
// run, on the threads it starts itself.
TEST_F(StripedEncoder, AForkedChildSavesOnThreadsOfItsOwn) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a threaded fork";
#endif
#endif
  const int width = 100, height = 90;
  const Bytes frame = testing::MakePhotoFrame(width, height, 6);
  const Bytes serial = Encode(frame, width, height, RowOrder::TopFirst, 80, 0).stream;
  ASSERT_EQ(serial, Encode(frame, width, height, RowOrder::TopFirst, 80, 1).stream);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool same = Encode(frame, width, height, RowOrder::TopFirst, 80, 1).stream == serial;
    StopWorkerThreads();
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The whole still with threads on, for a frame large enough to be cut:
// the same file as with threads off after the same seed, both pixel formats
// and row orders, so that the generator's draws (rotation and trailer) are
// the same too. A save that runs out of memory part-way writes no file.
TEST_F(StripedEncoder, SavesTheSameStillWithThreadsOn) {
  const int width = 1920, height = 1088;
  ASSERT_GT(StripeMcuRowsFor(width, height, 4), 0);
  testing::StartedModule module;
  testing::TempDir dir;
  const Bytes bgr = testing::MakePhotoFrame(width, height, 2);
  const Bytes yuy2 = testing::MakePhotoYuy2(width, height, 2);
  for (const PixelFormat format : {PixelFormat::Bgr24, PixelFormat::Yuy2}) {
    for (const RowOrder order : {RowOrder::TopFirst, RowOrder::BottomFirst}) {
      const FrameLayout layout{width, height, format, order};
      const uint8_t *frame = format == PixelFormat::Bgr24 ? bgr.data() : yuy2.data();
      Bytes stills[2];
      for (const int threads : {1, 0}) {
        SetWorkerThreads(threads);
        SeedRandom(77);
        const std::string path = dir.File("still.jpg");
        ASSERT_EQ(EmbedStatus::Saved, EmbedJpeg(*module, frame, layout, 90, path.c_str()).status);
        stills[threads == 0] = testing::ReadBytes(path);
        std::filesystem::remove(path);
      }
      EXPECT_EQ(stills[0], stills[1]);
    }
  }
  const std::string path = dir.File("failed.jpg");
  FailCodecAllocationNumber(40);
  const FrameLayout layout = testing::Bgr24Frame(width, height, RowOrder::TopFirst);
  EXPECT_EQ(EmbedStatus::OutOfMemory, EmbedJpeg(*module, bgr.data(), layout, 90, path.c_str()).status);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace quarn
