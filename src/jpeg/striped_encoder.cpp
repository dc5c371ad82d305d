#include "jpeg/striped_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "jpeg/carrier_mask.h"
#include "jpeg/codec_error.h"
#include "jpeg/encoder_context.h"
#include "jpeg/encoder_input.h"
#include "jpeg/entropy_join.h"
#include "jpeg/jpeg_trailer.h"
#include "jpeg/quantize_and_embed.h"
#include "module/module_memory.h"
#include "platform/worker_threads.h"

namespace quarn {

namespace {

constexpr int kComponents = 3;  // Y, Cb, Cr, as the codec's defaults give them
constexpr int kStripesPerThread = 8;  // so that a slow stripe holds up less

using EntropyEncodeMcu = decltype(jpeg_entropy_encoder::encode_mcu);

// Where each component's blocks lie in the MCUs.
struct ComponentShape {
  int across;          // h_samp_factor: blocks across one MCU
  int down;            // v_samp_factor: blocks down one MCU
  int widthInBlocks;   // real blocks across the picture
};

// What every stripe shares, read from the context that writes the headers.
struct Frame {
  const uint8_t *rows;
  int width;
  int height;
  RowOrder order;
  int quality;
  const uint8_t *bits;
  int mcuHeight;  // picture rows per MCU row
  int mcusPerRow;
  ComponentShape shapes[kComponents];
  ComponentCodes codes[kComponents];
  CarrierMaskFunction carrierMask;
  EmbedBlockFunction embedInBlock;
};

// What a stripe hands the stripe below once its blocks are quantized.
enum class Edge { Pending, Ready, Failed };

// One stripe from its count of carriers to its bytes in the stream.
struct Stripe {
  int firstRow;  // picture rows
  int rowCount;
  int64_t carriers;
  std::atomic<Edge> edge;  // Ready: endCursor and lastDc hold
  int32_t endCursor;  // EmbedBits index after the stripe's last carrier
  int lastDc[kComponents];  // after embedding, before the shift
  int shift[kComponents];   // the last DCs of the stripe above
  bool endsInZero;  // the scan's last bit is 0: its last block ends with EOB
  ByteBuffer piece;   // the stripe's stream, then its scan bytes
  int32_t streamBytes;
  size_t scanBytes;   // its scan, unstuffed
  int64_t bits;       // the stripe's scan bits
  int64_t bitOffset;  // where they start in the frame's scan
  size_t wholeBytes;  // stream bytes that hold the stripe's bits alone
  size_t marks;       // 0xFF among them
  uint8_t head;       // the stripe's first 8 bits
  uint8_t tail;       // the 8 bits from the end of its whole bytes
  bool joined;        // the stripe's last bits share a byte with the next's
  uint8_t joint;      // that byte
  size_t outputAt;
  bool failed;
  Embedding failure;
};

struct Job {
  Frame frame;
  Stripe *stripes;
  int count;
  uint8_t *scan;  // where the joined scan lands in the output
};

int McuRows(const Frame &frame, const Stripe &stripe) {
  return (stripe.rowCount + frame.mcuHeight - 1) / frame.mcuHeight;
}

// A compressor of the stripe's rows as the serial encoder sets one up, its
// hooks' members after it. Zeroed, so that destroying it is always safe.
struct StripeCompressor {
  EncoderContext context;
  Stripe *stripe;
  const Frame *frame;
  EntropyEncodeMcu codecEncodeMcu;
  ForwardDctMethod codecForwardDct;
  // The stripe's MCUs as the codec's coefficient controller hands them on,
  // quantized and not yet embedded: mcuCount of them, kept in turn.
  JBLOCKROW kept;
  int mcusKept;
  int mcuCount;
  // Coding: whether the scan's bits are counted, and each component's last
  // DC as coded.
  bool counting;
  int previousDc[kComponents];
};

StripeCompressor &CompressorOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<StripeCompressor *>(cinfo);
}

// --- Quantizing: the codec's transform and quantization of the stripe's
// rows, each run of blocks counted and each MCU kept for coding once the
// stripe's first cursor is known.

// fdct->forward_DCT: the codec's transform and rounding, then the count.
void QuantizeAndCount(j_compress_ptr cinfo, jpeg_component_info *component,
                      JSAMPARRAY sampleRows, JBLOCKROW outputBlocks, JDIMENSION startRow,
                      JDIMENSION startColumn, JDIMENSION blockCount) {
  StripeCompressor &compressor = CompressorOf(cinfo);
  compressor.codecForwardDct(cinfo, component, sampleRows, outputBlocks, startRow,
                             startColumn, blockCount);
  int64_t carriers = 0;
  for (JDIMENSION b = 0; b < blockCount; ++b) {
    carriers += __builtin_popcountll(compressor.frame->carrierMask(outputBlocks[b]));
  }
  compressor.stripe->carriers += carriers;
}

// entropy->encode_mcu while the rows go in: the MCU is only kept.
boolean KeepMcu(j_compress_ptr cinfo, JBLOCKROW *mcuBlocks) {
  StripeCompressor &compressor = CompressorOf(cinfo);
  JBLOCKROW to = compressor.kept + ptrdiff_t{compressor.mcusKept++} * cinfo->blocks_in_MCU;
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    std::copy_n(mcuBlocks[b][0], DCTSIZE2, to[b]);
  }
  return TRUE;
}

void PrepareQuantizing(StripeCompressor &compressor) {
  jpeg_compress_struct &codec = compressor.context.codec;
  compressor.codecEncodeMcu = codec.entropy->encode_mcu;
  codec.entropy->encode_mcu = KeepMcu;
  compressor.codecForwardDct = codec.fdct->forward_DCT;
  codec.fdct->forward_DCT = QuantizeAndCount;
  compressor.mcuCount = McuRows(*compressor.frame, *compressor.stripe) *
                        compressor.frame->mcusPerRow;
  const size_t bytes = sizeof(JBLOCK) * size_t(compressor.mcuCount) *
                       size_t(codec.blocks_in_MCU);
  compressor.kept = static_cast<JBLOCKROW>((*codec.mem->alloc_large)(
      reinterpret_cast<j_common_ptr>(&codec), JPOOL_IMAGE, bytes));
}

// --- The stripe's edge: the last DCs the stripe below is shifted by, and
// whether its scan ends with EOB, from its last MCU embedded as the coding
// will embed it.

// Calls visit(c, real) for each block of an MCU in the order the codec
// codes them: component by component, each one's blocks row by row. A
// block that is not real is one the codec adds at the picture's edge: the
// DC of the block before it and no AC.
template <typename Visit>
void ForEachBlockOfMcu(const Frame &frame, const Stripe &stripe, int mcuRow, int mcu,
                       Visit visit) {
  for (int c = 0; c < kComponents; ++c) {
    const ComponentShape &shape = frame.shapes[c];
    const int perBlock = frame.mcuHeight / shape.down;
    const int height = (stripe.rowCount + perBlock - 1) / perBlock;
    for (int y = 0; y < shape.down; ++y) {
      for (int x = 0; x < shape.across; ++x) {
        visit(c, mcuRow * shape.down + y < height &&
                     mcu * shape.across + x < shape.widthInBlocks);
      }
    }
  }
}

// The edge from a copy of the last MCU, embedded ahead of the rest so that
// the stripe below waits for no more than that.
void ReadStripeEdge(const StripeCompressor &compressor, int32_t cursor) {
  const Frame &frame = *compressor.frame;
  Stripe &stripe = *compressor.stripe;
  int components[C_MAX_BLOCKS_IN_MCU];
  bool real[C_MAX_BLOCKS_IN_MCU];
  int count = 0;
  ForEachBlockOfMcu(frame, stripe, McuRows(frame, stripe) - 1, frame.mcusPerRow - 1,
                    [&](int c, bool isReal) {
                      components[count] = c;
                      real[count++] = isReal;
                    });
  JBLOCK lastMcu[C_MAX_BLOCKS_IN_MCU];
  std::memcpy(lastMcu, compressor.kept + ptrdiff_t{compressor.mcuCount - 1} * count,
              sizeof(JBLOCK) * size_t(count));
  int64_t carriersInMcu = 0;
  for (int b = 0; b < count; ++b) {
    if (real[b]) carriersInMcu += __builtin_popcountll(frame.carrierMask(lastMcu[b]));
  }
  stripe.endCursor = static_cast<int32_t>((cursor + stripe.carriers) % kLogoBitCount);
  auto at = static_cast<int32_t>((cursor + stripe.carriers - carriersInMcu) % kLogoBitCount);
  for (int b = 0; b < count; ++b) {
    if (!real[b]) continue;
    frame.embedInBlock(lastMcu[b], frame.bits, at);
    stripe.lastDc[components[b]] = lastMcu[b][0];
  }
  // A block ends with EOB unless its last coefficient in zigzag order is
  // set, which embedding never changes; a filler block has none.
  stripe.endsInZero = frame.codes[components[count - 1]].endOfBlockEndsInZero &&
                      (!real[count - 1] ||
                       lastMcu[count - 1][jpeg_natural_order[DCTSIZE2 - 1]] == 0);
}

// Waits for the stripe above to hand on its edge; false when it failed.
bool AwaitStripeAbove(const Job &job, int index, Stripe &stripe, int32_t &cursor) {
  cursor = 0;
  if (index == 0) return true;
  const Stripe &above = job.stripes[index - 1];
  // The stripe above was handed out first and is quantizing its last rows.
  // Polled: the toolchain's atomic wait can miss a notification where it
  // has no futex (MinGW).
  Edge edge;
  while ((edge = above.edge.load(std::memory_order_acquire)) == Edge::Pending) {
    std::this_thread::yield();
  }
  if (edge == Edge::Failed) return false;
  cursor = above.endCursor;
  std::copy_n(above.lastDc, kComponents, stripe.shift);
  return true;
}

// The kept MCUs embedded in order from cursor, as the serial encoder's
// transform hook embeds each run of real blocks; a filler block then takes
// the DC of the block before it, as the codec gives it after the hook.
void EmbedKeptMcus(const StripeCompressor &compressor, int32_t cursor) {
  const Frame &frame = *compressor.frame;
  const Stripe &stripe = *compressor.stripe;
  const int blocksInMcu = compressor.context.codec.blocks_in_MCU;
  const int lastRow = McuRows(frame, stripe) - 1;
  for (int m = 0; m < compressor.mcuCount; ++m) {
    JBLOCKROW blocks = compressor.kept + ptrdiff_t{m} * blocksInMcu;
    const int mcuRow = m / frame.mcusPerRow;
    const int mcu = m % frame.mcusPerRow;
    if (mcu < frame.mcusPerRow - 1 && mcuRow < lastRow) {
      for (int b = 0; b < blocksInMcu; ++b) frame.embedInBlock(blocks[b], frame.bits, cursor);
      continue;
    }
    int b = 0;
    ForEachBlockOfMcu(frame, stripe, mcuRow, mcu, [&](int, bool real) {
      if (real) {
        frame.embedInBlock(blocks[b], frame.bits, cursor);
      } else {
        blocks[b][0] = blocks[b - 1][0];
      }
      ++b;
    });
  }
}

// --- Coding: the serial encoder's compression of the stripe's rows from
// its own cursor, each MCU's DCs shifted by the last DCs of the stripe above
// just before the codec codes it.

boolean ShiftAndCodeMcu(j_compress_ptr cinfo, JBLOCKROW *mcuBlocks) {
  StripeCompressor &compressor = CompressorOf(cinfo);
  Stripe &stripe = *compressor.stripe;
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const int c = cinfo->MCU_membership[b];
    JCOEF *block = mcuBlocks[b][0];
    block[0] = static_cast<JCOEF>(block[0] - stripe.shift[c]);
    if (compressor.counting) {
      stripe.bits += BlockBits(block, compressor.previousDc[c], compressor.frame->codes[c]);
      compressor.previousDc[c] = block[0];
    }
  }
  return compressor.codecEncodeMcu(cinfo, mcuBlocks);
}

// Hands the kept MCUs to the codec's Huffman coder; false if it refuses.
bool CodeKeptMcus(StripeCompressor &compressor) {
  j_compress_ptr cinfo = &compressor.context.codec;
  // The codec pads the last byte with 1-bits: after a last bit 0 they are
  // the trailing ones; else the blocks' code lengths tell.
  compressor.counting = !compressor.stripe->endsInZero;
  JBLOCKROW mcuBlocks[C_MAX_BLOCKS_IN_MCU];
  for (int m = 0; m < compressor.mcuCount; ++m) {
    for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
      mcuBlocks[b] = compressor.kept + ptrdiff_t{m} * cinfo->blocks_in_MCU + b;
    }
    if (!ShiftAndCodeMcu(cinfo, mcuBlocks)) return false;
  }
  return true;
}

void Fail(Stripe &stripe, Embedding failure) {
  stripe.failure = failure;
  stripe.failed = true;
  if (stripe.edge.load(std::memory_order_relaxed) == Edge::Pending) {
    stripe.edge.store(Edge::Failed, std::memory_order_release);
  }
}

// Quantizes the stripe's rows with the codec, hands its edge to the stripe
// below once the stripe above has handed on its own, and codes it into its
// piece. Returns false with the failure in the stripe, its edge Failed.
bool CompressStripe(const Job &job, int index) {
  Stripe &stripe = job.stripes[index];
  CodecErrorManager errors;
  StripeCompressor compressor{};
  jpeg_compress_struct &codec = compressor.context.codec;
  codec.err = StartCodecErrors(errors);
  if (setjmp(errors.recovery) != 0) {
    Fail(stripe, CodecFailure(reinterpret_cast<j_common_ptr>(&codec)));
    jpeg_destroy_compress(&codec);
    return false;
  }
  CreateEncoder(compressor.context, stripe.piece, job.frame.bits, 0, job.frame.width,
                stripe.rowCount, job.frame.quality);
  compressor.stripe = &stripe;
  compressor.frame = &job.frame;
  // The entropy coder's one pass has started, and set its encode_mcu.
  jpeg_start_compress(&codec, TRUE);
  PrepareQuantizing(compressor);
  WriteRows(codec, job.frame.rows, job.frame.order, job.frame.height, stripe.firstRow);
  int32_t cursor = 0;
  if (!AwaitStripeAbove(job, index, stripe, cursor)) {
    Fail(stripe, job.stripes[index - 1].failure);
    jpeg_destroy_compress(&codec);
    return false;
  }
  ReadStripeEdge(compressor, cursor);
  stripe.edge.store(Edge::Ready, std::memory_order_release);
  EmbedKeptMcus(compressor, cursor);
  if (!CodeKeptMcus(compressor)) {
    Fail(stripe, EmbedFailure(EmbedStatus::CodecError));
    jpeg_destroy_compress(&codec);
    return false;
  }
  jpeg_finish_compress(&codec);
  stripe.streamBytes = compressor.context.OutputTotal;
  jpeg_destroy_compress(&codec);
  return true;
}

// Where the scan starts in a stream the codec wrote: after the SOS segment.
size_t ScanStart(const uint8_t *stream, size_t length) {
  size_t at = 2;  // SOI
  while (at + 4 <= length) {
    const int marker = stream[at + 1];
    at += 2 + (size_t{stream[at + 2]} << 8 | stream[at + 3]);
    if (marker == 0xDA) return at;
  }
  return length;
}

void CodeStripe(void *context, int index) {
  Job &job = *static_cast<Job *>(context);
  Stripe &stripe = job.stripes[index];
  if (!CompressStripe(job, index)) return;
  const auto length = static_cast<size_t>(stripe.streamBytes);
  const size_t start = ScanStart(stripe.piece.data, length);
  // Everything up to the EOI that closes the stream.
  const size_t scanBytes = Unstuff(stripe.piece.data + start,
                                   length - std::min<size_t>(length, start + 2),
                                   stripe.piece.data);
  stripe.scanBytes = scanBytes;
  if (stripe.endsInZero) {
    const unsigned lastByte = scanBytes > 0 ? stripe.piece.data[scanBytes - 1] : 0;
    stripe.bits = 8 * static_cast<int64_t>(scanBytes) - __builtin_ctz(~lastByte);
  }
  if (scanBytes != static_cast<size_t>((stripe.bits + 7) / 8)) {
    // The count and the codec disagree: the tables are not the ones read.
    stripe.failure = EmbedFailure(EmbedStatus::CodecError);
    stripe.failed = true;
    return;
  }
  stripe.head = ByteAtBit(stripe.piece.data, scanBytes, 0);
}

// The stripe's scan bytes moved to its bit offset: its first bits finish
// the last byte of the stripe above.
void ShiftStripe(void *context, int index) {
  Job &job = *static_cast<Job *>(context);
  Stripe &stripe = job.stripes[index];
  const size_t scanBytes = stripe.scanBytes;
  const int skip = static_cast<int>((8 - stripe.bitOffset % 8) % 8);
  stripe.wholeBytes = static_cast<size_t>((stripe.bits - skip) / 8);
  stripe.joined = (stripe.bits - skip) % 8 != 0;
  stripe.tail = ByteAtBit(stripe.piece.data, scanBytes,
                          skip + 8 * static_cast<int64_t>(stripe.wholeBytes));
  stripe.marks = ShiftToByte(stripe.piece.data, stripe.wholeBytes, skip);
}

void PlaceStripe(void *context, int index) {
  Job &job = *static_cast<Job *>(context);
  Stripe &stripe = job.stripes[index];
  uint8_t *at = job.scan + stripe.outputAt;
  at += Stuff(stripe.piece.data, stripe.wholeBytes, at);
  if (stripe.joined) Stuff(&stripe.joint, 1, at);
}

// The byte where a stripe's last bits meet the next stripe's first, or the
// codec's 1-bits after the frame's last stripe.
uint8_t JointByte(const Stripe &stripe, const Stripe *next) {
  const int own = static_cast<int>((stripe.bits - (8 - stripe.bitOffset % 8) % 8) % 8);
  const auto kept = static_cast<uint8_t>(stripe.tail & ~(0xFF >> own));
  return static_cast<uint8_t>(kept | (next != nullptr ? next->head >> own : 0xFF >> own));
}

bool AnyFailed(const Job &job, Embedding &failure) {
  for (int k = 0; k < job.count; ++k) {
    if (job.stripes[k].failed) {
      failure = job.stripes[k].failure;
      return true;
    }
  }
  return false;
}

// The scan of the frame joined after the header in output; returns the
// stream's length, or 0 with the failure.
int32_t CodeStripes(Job &job, ByteBuffer &output, int32_t headerLength,
                    Embedding &failure) {
  RunOnWorkerThreads(job.count, CodeStripe, &job);
  if (AnyFailed(job, failure)) return 0;
  int64_t bits = 0;
  for (int k = 0; k < job.count; ++k) {
    job.stripes[k].bitOffset = bits;
    bits += job.stripes[k].bits;
  }
  RunOnWorkerThreads(job.count, ShiftStripe, &job);
  int64_t scanLength = 0;
  for (int k = 0; k < job.count; ++k) {
    Stripe &stripe = job.stripes[k];
    stripe.outputAt = static_cast<size_t>(scanLength);
    scanLength += static_cast<int64_t>(stripe.wholeBytes + stripe.marks);
    if (stripe.joined) {
      stripe.joint = JointByte(stripe, k + 1 < job.count ? &job.stripes[k + 1] : nullptr);
      scanLength += stripe.joint == 0xFF ? 2 : 1;
    }
  }
  const int64_t needed = headerLength + scanLength + 2 + kJpegTrailerBytes;
  if (needed > INT32_MAX ||
      !GrowBufferKeeping(output, static_cast<int32_t>(needed), headerLength)) {
    failure = EmbedFailure(EmbedStatus::OutOfMemory);
    return 0;
  }
  job.scan = output.data + headerLength;
  RunOnWorkerThreads(job.count, PlaceStripe, &job);
  uint8_t *end = job.scan + scanLength;
  end[0] = 0xFF;  // EOI
  end[1] = JPEG_EOI;
  return static_cast<int32_t>(headerLength + scanLength + 2);
}

// What the stripes share, from the context that wrote the headers.
void ReadFrame(const jpeg_compress_struct &codec, Frame &frame) {
  frame.mcuHeight = codec.max_v_samp_factor * DCTSIZE;
  frame.mcusPerRow = static_cast<int>(codec.MCUs_per_row);
  for (int c = 0; c < kComponents; ++c) {
    const jpeg_component_info &component = codec.comp_info[c];
    frame.shapes[c] = {component.h_samp_factor, component.v_samp_factor,
                       static_cast<int>(component.width_in_blocks)};
    ReadCodeLengths(*codec.dc_huff_tbl_ptrs[component.dc_tbl_no], frame.codes[c].dc);
    const JHUFF_TBL &ac = *codec.ac_huff_tbl_ptrs[component.ac_tbl_no];
    ReadCodeLengths(ac, frame.codes[c].ac);
    frame.codes[c].endOfBlockEndsInZero = CodeEndsInZero(ac, kEndOfBlock);
  }
  frame.carrierMask = CarrierMaskAtLevel(gCpuLevel);
  frame.embedInBlock = EmbedInBlockAtLevel(gCpuLevel);
}

// Writes SOI to SOS into output as the serial encoder does, and reads what
// the stripes share. Returns the headers' length, or 0 with the codec's
// failure.
int32_t WriteHeaders(Frame &frame, ByteBuffer &output, const MarkerSegment *segment,
                     Embedding &failure) {
  CodecErrorManager errors;
  EncoderContext context{};
  context.codec.err = StartCodecErrors(errors);
  if (setjmp(errors.recovery) != 0) {
    failure = CodecFailure(reinterpret_cast<j_common_ptr>(&context.codec));
    jpeg_destroy_compress(&context.codec);
    return 0;
  }
  CreateEncoder(context, output, frame.bits, 0, frame.width, frame.height, frame.quality);
  jpeg_start_compress(&context.codec, TRUE);
  if (segment != nullptr) {
    jpeg_write_marker(&context.codec, segment->marker, segment->data, segment->length);
  }
  // What the codec's first jpeg_write_scanlines writes before any block.
  (*context.codec.marker->write_frame_header)(&context.codec);
  (*context.codec.marker->write_scan_header)(&context.codec);
  (*context.codec.dest->term_destination)(&context.codec);
  ReadFrame(context.codec, frame);
  jpeg_destroy_compress(&context.codec);
  return context.OutputTotal;
}

}  // namespace

int32_t EncodeStripedJpeg(const uint8_t *rows, int width, int height,
                          RowOrder order, ByteBuffer &output, int quality,
                          const uint8_t *bits, Embedding &failure,
                          const MarkerSegment *segment, int stripeMcuRows) {
  Job job{};
  job.frame.rows = rows;
  job.frame.width = width;
  job.frame.height = height;
  job.frame.order = order;
  job.frame.quality = quality;
  job.frame.bits = bits;
  const int32_t headerLength = WriteHeaders(job.frame, output, segment, failure);
  if (headerLength == 0) return 0;
  const int stripeRows = std::max(stripeMcuRows, 1) * job.frame.mcuHeight;
  job.count = (height + stripeRows - 1) / stripeRows;
  job.stripes = static_cast<Stripe *>(AllocateBytes(sizeof(Stripe) * size_t(job.count)));
  if (job.stripes == nullptr) {
    failure = EmbedFailure(EmbedStatus::OutOfMemory);
    return 0;
  }
  for (int k = 0; k < job.count; ++k) {
    Stripe *stripe = new (&job.stripes[k]) Stripe();
    stripe->firstRow = k * stripeRows;
    stripe->rowCount = std::min(stripeRows, height - stripe->firstRow);
  }
  const int32_t length = CodeStripes(job, output, headerLength, failure);
  for (int k = 0; k < job.count; ++k) ReleaseBytes(job.stripes[k].piece.data);
  ReleaseBytes(job.stripes);
  return length;
}

int StripeMcuRowsFor(int width, int height, int threads) {
  if (threads <= 1 || int64_t{width} * height < kStripedFramePixels) return 0;
  // The defaults' 2x2 luminance sampling: MCU rows of 16 picture rows.
  const int mcuRows = (height + 2 * DCTSIZE - 1) / (2 * DCTSIZE);
  return std::max(1, mcuRows / (threads * kStripesPerThread));
}

}  // namespace quarn
