// JPEG files made from our own output and then broken, each held to the
// extraction's failure table: result, tamper flag, ResultBits kept or
// replaced. A still the codec had to repair is altered; a stream that would
// need more memory than the codec's limit fails as a fatal codec error.
// Each case is timed and the slowest is printed, with the process's peak
// memory; neither is asserted.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jpeg/jpeg_extract.h"
#include "jpeg_test_codec.h"
#include "module/random.h"
#include "plain_jpeg.h"
#include "still/jpeg_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::Concat;
using testing::StreamOf;
using testing::TrailerOf;
using Bytes = std::vector<uint8_t>;

// The three rows of the failure table.
enum class Verdict {
  Refused,  // null, tamper 1, ResultBits kept
  Altered,  // pointer, tamper 1, 1024 fresh random bits
  Intact,   // pointer, tamper 0, the decided bits with the rotation undone
};

struct Expectation {
  Verdict verdict;
  // The reason; for a still cut inside its headers the codec either fails
  // or repairs, depending on which bytes the end falls between.
  ExtractStatus status;
  bool eitherCodecStatus = false;
};

constexpr Expectation Refused(ExtractStatus status) { return {Verdict::Refused, status}; }
constexpr Expectation kFailed{Verdict::Altered, ExtractStatus::CodecFailure};
constexpr Expectation kRepaired{Verdict::Altered, ExtractStatus::CodecRepaired};
constexpr Expectation kFailedOrRepaired{Verdict::Altered, ExtractStatus::CodecFailure, true};
constexpr Expectation kMixed{Verdict::Altered, ExtractStatus::MixedVotes};
constexpr Expectation kIntact{Verdict::Intact, ExtractStatus::Intact};

// Marker segment lengths and picture sizes are big-endian.
uint16_t GetBe16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void PutBe16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// A marker segment of a stream: the offset of its 0xFF and its length field.
struct Segment {
  uint8_t code;
  size_t at;
  size_t length;  // counts itself, not the marker
};

// The segments before the scan data, in stream order.
std::vector<Segment> HeaderSegments(const Bytes &stream) {
  std::vector<Segment> segments;
  size_t at = 2;
  while (at + 3 < stream.size() && stream[at] == 0xFF) {
    const Segment s{stream[at + 1], at, size_t{GetBe16(stream.data() + at + 2)}};
    segments.push_back(s);
    if (s.code == 0xDA) break;
    at += 2 + s.length;
  }
  return segments;
}

Segment Find(const std::vector<Segment> &segments, uint8_t code) {
  for (const Segment &s : segments) {
    if (s.code == code) return s;
  }
  throw std::runtime_error("no such segment");
}

std::string Named(const Segment &s) {
  char name[16];
  std::snprintf(name, sizeof name, "segment 0x%02X", s.code);
  return name;
}

Bytes Without(const Bytes &stream, const Segment &s) {
  Bytes out(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(s.at));
  out.insert(out.end(), stream.begin() + static_cast<ptrdiff_t>(s.at + 2 + s.length),
             stream.end());
  return out;
}

// A 4-component stream written by the plain codec, with an Adobe marker.
Bytes PlainEncodeCmyk(const Bytes &cmyk, int width, int height) {
  Bytes stream;
  std::string message;
  const size_t length =
      plain::Compress(cmyk.data(), {width, height, 4, JCS_CMYK}, {}, stream, message);
  EXPECT_NE(0u, length) << message;
  stream.resize(length);
  return stream;
}

class MalformedJpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    // 32 x 16 at quality 75: some 760 bytes, a few hundred carriers. A fixed
    // seed gives a trailer without 0xFF bytes, so that a frame-header walk
    // running into it cannot find a marker there.
    SeedRandom(1);
    file_ = Compose(testing::MakePhotoFrame(32, 16, 5), 32, 16, 75);
    stream_ = StreamOf(file_);
    trailer_ = TrailerOf(file_);
    for (uint8_t b : trailer_) ASSERT_NE(b, 0xFF);
    segments_ = HeaderSegments(stream_);
    ASSERT_EQ(segments_.back().code, 0xDA);
  }

  static void TearDownTestSuite() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("slowest case: %s, %.2f ms; peak resident memory %ld KiB\n",
                slowestName_.c_str(), slowestMs_, usage.ru_maxrss);
  }

  Bytes Compose(const Bytes &frame, int width, int height, int quality) {
    Embedding failure;
    const int32_t n = ComposeWatermarkedJpeg(
        *module_, frame.data(), testing::Bgr24Frame(width, height, RowOrder::TopFirst),
        quality, failure);
    EXPECT_GT(n, 0);
    rotation_ = module_->RotationOffset;
    return Bytes(module_->StreamBuffer.data, module_->StreamBuffer.data + n);
  }

  Bytes WithTrailer(const Bytes &stream) const { return Concat(stream, trailer_); }

  // Runs one case; ResultBits and WorkingBits start from known values so
  // that kept, random and decided bits can be told apart.
  void Expect(const Bytes &file, const Expectation &e, const std::string &what) {
    const Bytes kept(kLogoBitCount, 7);
    std::memcpy(module_->ResultBits, kept.data(), kLogoBitCount);
    // Every position without votes reads as the logo too.
    for (int i = 0; i < kLogoBitCount; ++i) {
      module_->WorkingBits[i] = logo_[(rotation_ + i) % kLogoBitCount];
    }
    SeedRandom(3);
    Bytes noise(kLogoBitCount);
    FillWithNoise(noise.data());
    SeedRandom(3);

    const auto start = std::chrono::steady_clock::now();
    const Extraction found =
        ExtractJpegFromMemory(*module_, file.data(), static_cast<int64_t>(file.size()));
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - start).count();
    if (ms > slowestMs_) {
      slowestMs_ = ms;
      slowestName_ = what;
    }

    const Bytes result(module_->ResultBits, module_->ResultBits + kLogoBitCount);
    if (e.eitherCodecStatus) {
      ASSERT_TRUE(found.status == ExtractStatus::CodecFailure ||
                  found.status == ExtractStatus::CodecRepaired)
          << what << ": " << DescribeExtractStatus(found.status);
    } else {
      ASSERT_EQ(found.status, e.status) << what << ": " << DescribeExtractStatus(found.status);
    }
    switch (e.verdict) {
      case Verdict::Refused:
        ASSERT_EQ(found.bits, nullptr) << what;
        ASSERT_EQ(found.tamper, 1) << what;
        ASSERT_EQ(result, kept) << what;
        break;
      case Verdict::Altered:
        ASSERT_EQ(found.bits, module_->ResultBits) << what;
        ASSERT_EQ(found.tamper, 1) << what;
        ASSERT_EQ(result, noise) << what;
        break;
      case Verdict::Intact:
        ASSERT_EQ(found.bits, module_->ResultBits) << what;
        ASSERT_EQ(found.tamper, 0) << what;
        ASSERT_EQ(result, logo_) << what;
        break;
    }
  }

  testing::StartedModule module_;
  testing::NoticeRecorder notices_;  // keeps the codec's notices off stderr
  const Bytes logo_ = testing::DefaultLogoBits();
  Bytes file_, stream_, trailer_;
  std::vector<Segment> segments_;
  int rotation_ = 0;
  static inline double slowestMs_ = 0;
  static inline std::string slowestName_;
};

TEST_F(MalformedJpeg, EveryTruncationOfTheFile) {
  // The walk needs the start-of-frame code and four bytes after it.
  const size_t frameHeaderSeen = Find(segments_, 0xC0).at + 6;
  for (size_t length = 0; length < file_.size(); ++length) {
    const Bytes cut(file_.begin(), file_.begin() + static_cast<ptrdiff_t>(length));
    const Expectation e = length < 24 ? Refused(ExtractStatus::BrokenTrailer)
                          : length < frameHeaderSeen
                              ? Refused(ExtractStatus::NoFrameHeader)
                              : Refused(ExtractStatus::BrokenTrailer);
    Expect(cut, e, "file cut to " + std::to_string(length));
  }
  Expect(file_, kIntact, "whole file");
}

TEST_F(MalformedJpeg, EveryTruncationOfTheStreamWithItsTrailer) {
  const Segment &scan = segments_.back();
  const size_t scanData = scan.at + 2 + scan.length;
  const size_t endOfImage = stream_.size() - 2;
  ASSERT_EQ(stream_[endOfImage], 0xFF);
  ASSERT_EQ(stream_[endOfImage + 1], 0xD9);
  for (size_t length = 0; length <= stream_.size(); ++length) {
    Expectation e;
    if (length < Find(segments_, 0xC0).at + 2) {
      e = Refused(ExtractStatus::NoFrameHeader);
    } else if (length < scanData) {
      e = kFailedOrRepaired;  // the inserted end marker lands inside a segment
    } else if (length < stream_.size()) {
      e = kRepaired;  // the stream ran out: "Premature end of JPEG file"
    } else {
      e = kIntact;
    }
    const Bytes cut(stream_.begin(), stream_.begin() + static_cast<ptrdiff_t>(length));
    Expect(WithTrailer(cut), e, "stream cut to " + std::to_string(length));
  }
}

// Every byte of every header segment, marker code included, changed in its
// lowest bit. Whatever the byte, the call answers with a row of the table;
// a changed segment length never leaves the still intact.
TEST_F(MalformedJpeg, AFlippedByteInEachHeaderSegment) {
  for (const Segment &s : segments_) {
    for (size_t at = s.at + 1; at < s.at + 2 + s.length; ++at) {
      Bytes changed = stream_;
      changed[at] ^= 1;
      const Bytes file = WithTrailer(changed);
      const std::string what = Named(s) + ", byte " + std::to_string(at - s.at);
      const Extraction found =
          ExtractJpegFromMemory(*module_, file.data(), static_cast<int64_t>(file.size()));
      ASSERT_EQ(found.tamper, found.status == ExtractStatus::Intact ? 0 : 1) << what;
      ASSERT_EQ(found.bits == nullptr,
                found.status == ExtractStatus::NoFrameHeader ||
                    found.status == ExtractStatus::BrokenTrailer)
          << what;
      if (at >= s.at + 2 && at < s.at + 4) {
        ASSERT_NE(found.status, ExtractStatus::Intact) << what;
      }
    }
  }
}

TEST_F(MalformedJpeg, ChosenHeaderEdits) {
  // The byte at offset from the segment's 0xFF set to value.
  const auto edit = [&](uint8_t code, size_t offset, uint8_t value) {
    Bytes changed = stream_;
    changed[Find(segments_, code).at + offset] = value;
    return WithTrailer(changed);
  };
  const auto heightZero = [&] {
    Bytes changed = stream_;
    PutBe16(changed.data() + Find(segments_, 0xC0).at + 5, 0);
    return WithTrailer(changed);
  };
  Bytes noSoi = WithTrailer(stream_);
  noSoi[1] = 0xD9;
  const struct {
    const char *name;
    Bytes file;
    Expectation e;
  } cases[] = {
      {"SOI changed", noSoi, Refused(ExtractStatus::NoFrameHeader)},
      {"no JFIF identifier", edit(0xE0, 4, 'K'), kIntact},
      {"JFIF version 2", edit(0xE0, 9, 2), kRepaired},  // a warning
      {"a quantizer changed", edit(0xDB, 10, 99), kIntact},  // carriers unchanged
      {"first DQT is a scan", edit(0xDB, 1, 0xDA), Refused(ExtractStatus::NoFrameHeader)},
      {"extended sequential frame", edit(0xC0, 1, 0xC1), kIntact},
      {"lossless frame", edit(0xC0, 1, 0xC3), kFailed},
      {"arithmetic frame with Huffman data", edit(0xC0, 1, 0xC9), kFailedOrRepaired},
      {"height 0 (DNL)", heightZero(), kFailed},
      {"one more column of blocks", edit(0xC0, 8, 40), kFailedOrRepaired},
      {"scan of an undefined Huffman table", edit(0xDA, 6, 0x33), kFailed},
  };
  for (const auto &c : cases) Expect(c.file, c.e, c.name);
}

TEST_F(MalformedJpeg, SegmentLengthsRunningPastTheEnd) {
  for (const Segment &s : segments_) {
    Bytes changed = stream_;
    PutBe16(changed.data() + s.at + 2, 0xFFFF);
    // Before the frame header the walk itself finds the segment too long.
    const Expectation e = s.at < Find(segments_, 0xC0).at
                              ? Refused(ExtractStatus::NoFrameHeader)
                              : kFailedOrRepaired;
    Expect(WithTrailer(changed), e, Named(s));
  }
}

// Without any DHT segment the codec supplies the standard tables, which are
// the ones the still was written with; without one of them the scan cannot
// be decoded.
TEST_F(MalformedJpeg, MissingHuffmanTables) {
  Bytes none = stream_;
  for (auto s = segments_.rbegin(); s != segments_.rend(); ++s) {
    if (s->code == 0xC4) none = Without(none, *s);
  }
  Expect(WithTrailer(none), kIntact, "no DHT segment");
  // The stills define each table in a segment of its own; without the
  // first, the codec supplies that one alone.
  Bytes oneLess = Without(stream_, Find(segments_, 0xC4));
  Expect(WithTrailer(oneLess), kIntact, "luminance DC table missing");
}

// A few hundred bytes declaring 65500 x 65500 pixels. Baseline needs one row
// of blocks and ends at the first missing one; progressive would need the
// whole picture's coefficients and fails at the codec's memory limit; a
// progressive picture just inside the limit is refused at its first
// missing block too.
TEST_F(MalformedJpeg, HugeDeclaredPictures) {
  const auto declare = [](Bytes stream, uint8_t frameCode, int width, int height) {
    const Segment frame = Find(HeaderSegments(stream), frameCode);
    PutBe16(stream.data() + frame.at + 5, static_cast<uint16_t>(height));
    PutBe16(stream.data() + frame.at + 7, static_cast<uint16_t>(width));
    return stream;
  };
  const Bytes progressive = testing::RewriteCoefficients(stream_, testing::Rewrite::Progressive);
  ASSERT_FALSE(progressive.empty());
  Expect(WithTrailer(declare(stream_, 0xC0, 65500, 65500)), kRepaired, "baseline 65500 x 65500");
  Expect(WithTrailer(declare(progressive, 0xC2, 65500, 65500)), kFailed,
         "progressive 65500 x 65500");
  // 8192 x 8192 at 4:2:0: 192 MiB of coefficients.
  Expect(WithTrailer(declare(progressive, 0xC2, 8192, 8192)), kRepaired,
         "progressive 8192 x 8192");
  EXPECT_LT(WithTrailer(progressive).size(), 1000u);
}

// Stream forms the library never writes, behind an intact trailer: the
// verdict follows their votes.
TEST_F(MalformedJpeg, OtherStreamFormsWithAnIntactTrailer) {
  // A larger still, so that votes in another order disagree for certain.
  const Bytes still = Compose(testing::MakePhotoFrame(256, 128, 9), 256, 128, 90);
  trailer_ = TrailerOf(still);
  const auto textured = [](size_t n) {
    Bytes samples(n);
    for (size_t i = 0; i < n; ++i) {
      samples[i] = static_cast<uint8_t>((i * 37) ^ (i >> 6) * 11);
    }
    return samples;
  };
  const Bytes progressive =
      testing::RewriteCoefficients(StreamOf(still), testing::Rewrite::Progressive);
  const struct {
    const char *name;
    Bytes stream;
    Expectation e;
  } cases[] = {
      // No carrier at all: nothing is decided and nothing disagrees.
      {"flat grayscale", testing::PlainEncodeGray(Bytes(64 * 64, 128), 64, 64, 8), kIntact},
      {"textured grayscale", testing::PlainEncodeGray(textured(64 * 64), 64, 64, 1), kMixed},
      {"flat CMYK", PlainEncodeCmyk(Bytes(64 * 64 * 4, 128), 64, 64), kIntact},
      {"textured CMYK", PlainEncodeCmyk(textured(64 * 64 * 4), 64, 64), kMixed},
      {"arithmetic-coded still",
       testing::RewriteCoefficients(StreamOf(still), testing::Rewrite::Arithmetic), kIntact},
      // Several scans vote band by band and component by component, not
      // in the order the still was written in.
      {"progressive still", progressive, kMixed},
  };
  for (const auto &c : cases) {
    ASSERT_FALSE(c.stream.empty()) << c.name;
    Expect(WithTrailer(c.stream), c.e, c.name);
  }
}

}  // namespace
}  // namespace quarn
