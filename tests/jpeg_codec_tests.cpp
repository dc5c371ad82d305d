// The codec adaptations on their own: the embedding and counting rules, the
// codec's rounding, and the memory destination and source.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jpeg/carrier_logging.h"
#include "jpeg/codec_error.h"
#include "jpeg/coefficient_hooks.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/memory_destination.h"
#include "jpeg/memory_source.h"
#include "jpeg/quantize_and_embed.h"
#include "jpeg_test_codec.h"

namespace quarn {
namespace {

TEST(EmbeddingRule, CarriersTakeTheBitAsTheParityOfTheirMagnitude) {
  struct Case {
    JCOEF before;
    uint8_t bit;  // the EmbedBits byte; only 1 means bit 1
    JCOEF after;
  };
  const Case cases[] = {
      {4, 1, 5},   {4, 0, 4},   {5, 0, 6},   {5, 1, 5},   {-4, 1, -5},
      {-4, 0, -4}, {-5, 0, -6}, {-5, 1, -5}, {5, 2, 6},   {1024, 1, 1025},
      {-1024, 1, -1025}};
  JCOEF block[DCTSIZE2] = {};
  uint8_t bits[kLogoBitCount] = {};
  int k = 0;
  for (const Case &c : cases) {
    bits[k] = c.bit;
    block[k] = c.before;
    ++k;
  }
  // Values of magnitude 3 or less are no carriers and take no bit.
  const JCOEF others[] = {3, 0, -3, 2, -1};
  for (JCOEF v : others) block[k++] = v;
  int32_t cursor = 0;
  EmbedInBlockAtLevel(gCpuLevel)(block, bits, cursor);
  EXPECT_EQ(cursor, static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(block[i], cases[i].after) << "case " << i;
  }
  for (size_t i = 0; i < std::size(others); ++i) {
    EXPECT_EQ(block[std::size(cases) + i], others[i]);
  }
}

TEST(EmbeddingRule, TheCursorWrapsAfterTheLastBit) {
  JCOEF block[DCTSIZE2] = {4, 0, 4};
  uint8_t bits[kLogoBitCount] = {};
  bits[1023] = 1;
  int32_t cursor = 1023;
  EmbedInBlockAtLevel(gCpuLevel)(block, bits, cursor);
  EXPECT_EQ(block[0], 5);  // bits[1023]
  EXPECT_EQ(block[2], 4);  // bits[0]
  EXPECT_EQ(cursor, 1);
}

TEST(CountingRule, CarriersVoteForTheirLowBit) {
  const JCOEF block[DCTSIZE2] = {4, -4, 5, -5, 3, 0, -3, 64, 2, -2};
  VoteTable table = {};
  int32_t cursor = 0;
  CountBlockVotes(block, table, cursor);
  EXPECT_EQ(cursor, 5);
  const VoteCount expected[] = {{1, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(table.entries[i].zeros, expected[i].zeros) << i;
    EXPECT_EQ(table.entries[i].ones, expected[i].ones) << i;
  }
  EXPECT_EQ(table.entries[5].zeros + table.entries[5].ones, 0);

  // The 1025th carrier votes next to the first.
  const JCOEF wrap[DCTSIZE2] = {5, 4};
  cursor = 1023;
  CountBlockVotes(wrap, table, cursor);
  EXPECT_EQ(table.entries[1023].ones, 1);
  EXPECT_EQ(table.entries[0].zeros, 2);
  EXPECT_EQ(cursor, 1);
}

// With a carrier log, the hook leaves the votes to be counted from the log
// once the decode is through; a log that runs out of room hands the counting
// back mid-row. Either way the votes are those of the plain count.
TEST(CountingRule, TheLogHookGivesThePlainVotesWithRoomOrWithout) {
  constexpr int kBlocks = 40;
  std::vector<JCOEF> blocks(kBlocks * DCTSIZE2);
  uint32_t state = 3;
  for (JCOEF &v : blocks) {
    state = state * 1103515245u + 12345u;
    v = static_cast<JCOEF>(static_cast<int>((state >> 16) % 13) - 6);
  }
  VoteTable expected = {};
  int32_t expectedCursor = 0;  // as a decode starts; some 1200 carriers wrap it
  for (int b = 0; b < kBlocks; ++b) CountBlockVotes(&blocks[b * DCTSIZE2], expected, expectedCursor);
  for (const int64_t room : {int64_t{kBlocks}, int64_t{25}}) {
    // One row of blocks of a one-component picture, as the codec hands it.
    DecoderContext context{};
    jpeg_component_info component{};
    component.h_samp_factor = component.v_samp_factor = 1;
    component.width_in_blocks = kBlocks;
    component.height_in_blocks = 1;
    component.DCT_scaled_size = DCTSIZE;
    context.codec.num_components = 1;
    context.codec.comp_info = &component;
    context.codec.image_width = 8 * kBlocks;
    context.codec.image_height = 8;
    context.codec.max_h_samp_factor = context.codec.max_v_samp_factor = 1;
    CarrierLog log;
    ASSERT_TRUE(PrepareCarrierLog(context, log));
    context.logCursor.room = room;
    context.carrierLog = &log;
    JSAMPROW rows[DCTSIZE] = {};
    for (int b = 0; b < kBlocks; ++b) {
      CountAndLogHookAtLevel(gCpuLevel)(&context.codec, &component, &blocks[b * DCTSIZE2], rows,
                                        static_cast<JDIMENSION>(DCTSIZE * b));
    }
    FinishCarrierLog(context);
    EXPECT_EQ(log.complete, room == kBlocks);
    EXPECT_EQ(log.blockCount, room);
    for (int i = 0; i < kLogoBitCount; ++i) {
      ASSERT_EQ(context.VoteTable.entries[i].zeros, expected.entries[i].zeros) << room << " " << i;
      ASSERT_EQ(context.VoteTable.entries[i].ones, expected.entries[i].ones) << room << " " << i;
    }
    EXPECT_EQ(context.BitCursor, expectedCursor) << room;
    ReleaseCarrierLog(log);
  }
}

// The codec's quantization must be c / 8Q rounded to nearest with halves
// away from zero. A block's DC transform output is exactly the sum of its
// samples less 128 each, so blocks with chosen sums probe every divisor
// at its halves and near them.
TEST(CodecQuantization, RoundsHalvesAwayFromZeroForEveryDivisor) {
  for (int q = 1; q <= 255; ++q) {
    const int d = 8 * q;
    std::vector<int> sums = {0, 1, -1, 8128, -8192};
    const int step = std::max(1, 8128 / d / 12);
    for (int k = 0; k * d + d / 2 + 1 <= 8128; k += step) {
      for (int delta : {-1, 0, 1}) {
        sums.push_back(k * d + d / 2 + delta);
        sums.push_back(-(k * d + d / 2 + delta));
      }
    }
    const int width = 8 * static_cast<int>(sums.size());
    std::vector<uint8_t> samples(static_cast<size_t>(width) * 8);
    for (size_t b = 0; b < sums.size(); ++b) {
      // 64 samples of base, the first `extra` of them one higher.
      const int floorMean = (sums[b] >= 0 ? sums[b] : sums[b] - 63) / 64;
      const int extra = sums[b] - 64 * floorMean;
      for (int i = 0; i < 64; ++i) {
        samples[(i / 8) * static_cast<size_t>(width) + b * 8 + i % 8] =
            static_cast<uint8_t>(128 + floorMean + (i < extra ? 1 : 0));
      }
    }
    testing::StreamCoefficients coded = testing::ReadCoefficients(
        testing::PlainEncodeGray(samples, width, 8, q));
    ASSERT_EQ(coded.planes.size(), 1u);
    for (size_t b = 0; b < sums.size(); ++b) {
      const int c = sums[b];
      const int expected = c >= 0 ? (c + d / 2) / d : -((-c + d / 2) / d);
      ASSERT_EQ(coded.planes[0].Block(0, static_cast<int>(b))[0], expected)
          << "Q " << q << ", c " << c;
    }
  }
}

// A compression context with our error recovery and the destination, whose
// callbacks the test drives as the codec's byte writer does.
struct MemoryDestinationCallbacks : ::testing::Test {
  CodecErrorManager errors;
  EncoderContext context;
  ByteBuffer output;

  void SetUp() override {
    context.codec.err = StartCodecErrors(errors);
    jpeg_create_compress(&context.codec);
    ASSERT_TRUE(GrowBuffer(output, 100));
    AttachMemoryDestination(context, output);
    context.OutputTotal = 0;
    (*context.codec.dest->init_destination)(&context.codec);
  }
  void TearDown() override {
    jpeg_destroy_compress(&context.codec);
    ReleaseBytes(output.data);
  }
  void Emit(uint8_t byte) {
    jpeg_destination_mgr &dest = *context.codec.dest;
    *dest.next_output_byte++ = byte;
    if (--dest.free_in_buffer == 0) (*dest.empty_output_buffer)(&context.codec);
  }
};

TEST_F(MemoryDestinationCallbacks, ExactMultipleOfTheStagingSizeLeavesNothingToCopy) {
  for (int i = 0; i < 2 * kStagingBytes; ++i) Emit(static_cast<uint8_t>(i * 7));
  EXPECT_EQ(context.OutputTotal, 2 * kStagingBytes);
  EXPECT_EQ(context.codec.dest->free_in_buffer, size_t{kStagingBytes});
  (*context.codec.dest->term_destination)(&context.codec);
  EXPECT_EQ(context.OutputTotal, 2 * kStagingBytes);
  for (int i = 0; i < 2 * kStagingBytes; ++i) {
    ASSERT_EQ(output.data[i], static_cast<uint8_t>(i * 7)) << i;
  }
  // 100 -> 4120 (the chunk and the trailer) -> 8240 (twice as much).
  EXPECT_EQ(output.capacity, 8240);
}

TEST_F(MemoryDestinationCallbacks, PartialChunkAndTrailerRoomAtTheEnd) {
  for (int i = 0; i < kStagingBytes + 5; ++i) Emit(static_cast<uint8_t>(i));
  (*context.codec.dest->term_destination)(&context.codec);
  EXPECT_EQ(context.OutputTotal, kStagingBytes + 5);
  EXPECT_GE(output.capacity, kStagingBytes + 5 + 24);
  EXPECT_EQ(output.data[kStagingBytes + 4], static_cast<uint8_t>(kStagingBytes + 4));
}

TEST_F(MemoryDestinationCallbacks, FailedGrowthRaisesTheCodecsOutOfMemoryError) {
  uint8_t *const before = output.data;
  FailAllocationNumber(1);
  volatile int emitted = 0;
  if (setjmp(errors.recovery) == 0) {
    while (emitted < kStagingBytes) {
      Emit(1);
      emitted = emitted + 1;
    }
  }
  FailAllocationNumber(0);
  EXPECT_EQ(emitted, kStagingBytes - 1);  // the last byte filled the stage
  EXPECT_EQ(errors.standard.msg_code, JERR_OUT_OF_MEMORY);
  EXPECT_EQ(output.data, before);
  EXPECT_EQ(output.capacity, 100);
  EXPECT_EQ(context.OutputTotal, 0);
}

struct MemorySourceCallbacks : ::testing::Test {
  CodecErrorManager errors;
  DecoderContext context;
  std::vector<uint8_t> stream;

  void Attach(std::vector<uint8_t> bytes) {
    stream = std::move(bytes);
    context.codec.err = StartCodecErrors(errors);
    jpeg_create_decompress(&context.codec);
    AttachMemorySource(context);
    context.InputNext = stream.data();
    context.InputLeft = static_cast<int32_t>(stream.size());
  }
  void TearDown() override { jpeg_destroy_decompress(&context.codec); }
  jpeg_source_mgr &Source() { return *context.codec.src; }
  void Fill() { (*Source().fill_input_buffer)(&context.codec); }
};

// In place, in pieces under the 512 bytes that the Huffman decoder's fast
// path needs even for an MCU of one block; past the end, each request is
// warned about and answered with an EOI marker.
TEST_F(MemorySourceCallbacks, HandsOverTheStreamInPiecesThenAnswersWithEndOfImage) {
  std::vector<uint8_t> bytes(3 * kStagingBytes + 5);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  Attach(bytes);
  errors.standard.emit_message = [](j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
  };
  EXPECT_EQ(Source().bytes_in_buffer, 0u);
  size_t handed = 0;
  while (context.InputLeft > 0) {
    Fill();
    ASSERT_GT(Source().bytes_in_buffer, 0u);
    ASSERT_LT(Source().bytes_in_buffer, 512u);
    ASSERT_EQ(Source().next_input_byte, stream.data() + handed);
    handed += Source().bytes_in_buffer;
  }
  EXPECT_EQ(handed, bytes.size());
  EXPECT_EQ(errors.standard.num_warnings, 0);
  for (int again = 1; again <= 2; ++again) {
    Fill();
    ASSERT_EQ(Source().bytes_in_buffer, 2u);
    EXPECT_EQ(Source().next_input_byte[0], 0xFF);
    EXPECT_EQ(Source().next_input_byte[1], 0xD9);
    EXPECT_EQ(errors.standard.num_warnings, again);
    EXPECT_EQ(errors.standard.msg_code, JWRN_JPEG_EOF);
  }
  EXPECT_EQ(stream, bytes);  // the caller's memory is only read
}

TEST_F(MemorySourceCallbacks, SkippingPastTheEndPassesInsertedMarkers) {
  Attach(std::vector<uint8_t>(10, 0xAB));
  errors.standard.emit_message = [](j_common_ptr, int) {};
  // 10 stream bytes, then EOI markers two bytes at a time: 15 bytes in, the
  // skip ends on the second byte of the third marker.
  (*Source().skip_input_data)(&context.codec, 15);
  EXPECT_EQ(Source().bytes_in_buffer, 1u);
  EXPECT_EQ(Source().next_input_byte[0], 0xD9);
  (*Source().skip_input_data)(&context.codec, 0);
  (*Source().skip_input_data)(&context.codec, -4);
  EXPECT_EQ(Source().bytes_in_buffer, 1u);
}

// The recovery point is set before the context is created, so that an
// error of the creation itself comes back too, and the half-made context
// (zeroed, as the drivers keep theirs) can be destroyed.
TEST(CodecErrors, CreationErrorReturnsToTheRecoveryPointQuietly) {
  testing::NoticeRecorder notices;
  CodecErrorManager errors;
  EncoderContext context{};
  context.codec.err = StartCodecErrors(errors);
  volatile int jumped = 0;
  if (const int jump = setjmp(errors.recovery); jump != 0) {
    jumped = jump;
  } else {
    jpeg_CreateCompress(&context.codec, JPEG_LIB_VERSION,
                        sizeof(jpeg_compress_struct) + 1);
  }
  EXPECT_EQ(jumped, kCodecFailed);
  EXPECT_EQ(errors.standard.msg_code, JERR_BAD_STRUCT_SIZE);
  jpeg_destroy_compress(&context.codec);
  EXPECT_TRUE(notices.texts.empty());
}

TEST(MemorySource, EmptyStreamIsAFatalErrorWithoutNotice) {
  testing::NoticeRecorder notices;
  uint8_t bits[kLogoBitCount] = {7};
  EXPECT_EQ(DecodeWatermarkedJpeg(nullptr, 0, bits), ExtractStatus::CodecFailure);
  EXPECT_TRUE(notices.texts.empty());
  EXPECT_EQ(bits[0], 7);
}

}  // namespace
}  // namespace quarn
