#include "jpeg/striped_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jpeg/carrier_mask.h"
#include "jpeg/codec_error.h"
#include "jpeg/codec_memory_faults.h"
#include "jpeg/encoder_context.h"
#include "jpeg/encoder_input.h"
#include "jpeg/entropy_join.h"
#include "jpeg/jpeg_trailer.h"
#include "jpeg/memory_destination.h"
#include "jpeg/quantize_and_embed.h"
#include "module/module_memory.h"
#include "platform/worker_threads.h"

namespace quarn {

namespace {

constexpr int kComponents = 3;  // Y, Cb, Cr, as the codec's defaults give them
constexpr int kStripesPerThread = 2;  // so that a slow stripe holds up less

// Where each component's blocks lie in a stripe's MCUs.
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

using EntropyStartPass = decltype(jpeg_entropy_encoder::start_pass);
using EntropyEncodeMcu = decltype(jpeg_entropy_encoder::encode_mcu);

// One stripe from its quantization to its bytes in the stream. Zeroed
// before use, so that destroying its context is always safe.
struct Stripe {
  // Codes the stripe's blocks (jpeg_write_coefficients); its image pool
  // holds them from quantization on.
  EncoderContext coder;
  CodecErrorManager errors;
  ByteBuffer piece;  // the coder's stream, then the stripe's scan bytes
  jvirt_barray_ptr arrays[kComponents];
  JBLOCKARRAY blocks[kComponents];
  int firstRow;  // picture rows
  int rowCount;
  int64_t carriers;
  int32_t cursor;  // EmbedBits index of the stripe's next carrier
  int lastDc[kComponents];  // after embedding, before the shift
  int shift[kComponents];   // the last DCs of the stripe above
  bool endsInZero;  // the scan's last bit is 0: its last block ends with EOB
  // While the coder codes: the codec's own methods, where it is, and the
  // scan's bits when they have to be counted.
  const Frame *frame;
  EntropyStartPass codecStartPass;
  EntropyEncodeMcu codecEncodeMcu;
  int mcusCoded;
  bool counting;
  int previousDc[kComponents];
  size_t scanBytes;   // the coder's scan, unstuffed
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

int HeightInBlocks(const Frame &frame, const ComponentShape &shape, int rows) {
  const int perBlock = frame.mcuHeight / shape.down;
  return (rows + perBlock - 1) / perBlock;
}

int RoundUp(int n, int multiple) { return (n + multiple - 1) / multiple * multiple; }

int McuRows(const Frame &frame, const Stripe &stripe) {
  return (stripe.rowCount + frame.mcuHeight - 1) / frame.mcuHeight;
}

// Visits the blocks of one of the stripe's MCUs in the order the codec codes
// them: component by component, each one's blocks row by row. A block the
// codec adds to fill an MCU at the picture's edge is visited as null.
template <typename Visit>
void ForEachBlockOfMcu(const Frame &frame, const Stripe &stripe, int mcuRow, int mcu,
                       Visit visit) {
  for (int c = 0; c < kComponents; ++c) {
    const ComponentShape &shape = frame.shapes[c];
    const int height = HeightInBlocks(frame, shape, stripe.rowCount);
    for (int y = 0; y < shape.down; ++y) {
      const int row = mcuRow * shape.down + y;
      for (int x = 0; x < shape.across; ++x) {
        const int column = mcu * shape.across + x;
        const bool real = row < height && column < shape.widthInBlocks;
        visit(c, real ? stripe.blocks[c][row][column] : nullptr);
      }
    }
  }
}

// --- Quantization: a compressor of the stripe's rows whose transform
// writes into the coder's arrays and whose Huffman coder does nothing.

struct StripeQuantizer {
  jpeg_compress_struct codec;
  jpeg_destination_mgr sink;  // discards the headers it is handed
  JOCTET sinkBytes[512];
  ForwardDctMethod codecForwardDct;
  JBLOCKARRAY blocks[kComponents];
  int mcuRow;
  int64_t carriers;
  CarrierMaskFunction carrierMask;
};

StripeQuantizer &QuantizerOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<StripeQuantizer *>(cinfo);
}

void RewindSink(j_compress_ptr cinfo) {
  StripeQuantizer &quantizer = QuantizerOf(cinfo);
  quantizer.sink.next_output_byte = quantizer.sinkBytes;
  quantizer.sink.free_in_buffer = sizeof quantizer.sinkBytes;
}

boolean EmptySink(j_compress_ptr cinfo) {
  RewindSink(cinfo);
  return TRUE;
}

void TermSink(j_compress_ptr) {}

boolean SkipMcu(j_compress_ptr, JBLOCKROW *) { return TRUE; }

// fdct->forward_DCT: the codec's transform and rounding straight into the
// stripe's arrays, and the carriers counted. A run that starts a row of
// MCUs is the first the coefficient controller asks for.
void QuantizeIntoStripe(j_compress_ptr cinfo, jpeg_component_info *component,
                        JSAMPARRAY sampleRows, JBLOCKROW, JDIMENSION startRow,
                        JDIMENSION startColumn, JDIMENSION blockCount) {
  StripeQuantizer &quantizer = QuantizerOf(cinfo);
  const int c = component->component_index;
  if (c == 0 && startRow == 0 && startColumn == 0) ++quantizer.mcuRow;
  const int row = quantizer.mcuRow * component->v_samp_factor +
                  static_cast<int>(startRow / DCTSIZE);
  JBLOCKROW blocks = quantizer.blocks[c][row] + startColumn / DCTSIZE;
  quantizer.codecForwardDct(cinfo, component, sampleRows, blocks, startRow,
                            startColumn, blockCount);
  int64_t carriers = 0;
  for (JDIMENSION b = 0; b < blockCount; ++b) {
    carriers += __builtin_popcountll(quantizer.carrierMask(blocks[b]));
  }
  quantizer.carriers += carriers;
}

// Returns false with the codec's failure.
bool QuantizeRows(const Frame &frame, Stripe &stripe) {
  CodecErrorManager errors;
  StripeQuantizer quantizer{};
  quantizer.codec.err = StartCodecErrors(errors);
  if (setjmp(errors.recovery) != 0) {
    stripe.failure = CodecFailure(reinterpret_cast<j_common_ptr>(&quantizer.codec));
    jpeg_destroy_compress(&quantizer.codec);
    return false;
  }
  jpeg_create_compress(&quantizer.codec);
  quantizer.codec.mem->max_memory_to_use = kCodecMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(&quantizer.codec));
  quantizer.sink.init_destination = RewindSink;
  quantizer.sink.empty_output_buffer = EmptySink;
  quantizer.sink.term_destination = TermSink;
  quantizer.codec.dest = &quantizer.sink;
  DescribeInput(quantizer.codec, frame.width, stripe.rowCount, frame.quality);
  jpeg_start_compress(&quantizer.codec, TRUE);
  quantizer.codecForwardDct = quantizer.codec.fdct->forward_DCT;
  quantizer.codec.fdct->forward_DCT = QuantizeIntoStripe;
  quantizer.codec.entropy->encode_mcu = SkipMcu;
  std::copy_n(stripe.blocks, kComponents, quantizer.blocks);
  quantizer.mcuRow = -1;
  quantizer.carrierMask = frame.carrierMask;
  WriteRows(quantizer.codec, frame.rows, frame.order, frame.height, stripe.firstRow);
  stripe.carriers = quantizer.carriers;
  // Every row is quantized; the codec's last steps would only code them.
  jpeg_destroy_compress(&quantizer.codec);
  return true;
}

// Creates the stripe's coder with room for its blocks, then quantizes its
// rows into them.
void QuantizeStripe(void *context, int index) {
  Job &job = *static_cast<Job *>(context);
  const Frame &frame = job.frame;
  Stripe &stripe = job.stripes[index];
  j_compress_ptr coder = &stripe.coder.codec;
  coder->err = StartCodecErrors(stripe.errors);
  if (setjmp(stripe.errors.recovery) != 0) {
    stripe.failure = CodecFailure(reinterpret_cast<j_common_ptr>(coder));
    stripe.failed = true;
    return;
  }
  jpeg_create_compress(coder);
  coder->mem->max_memory_to_use = kCodecMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(coder));
  AttachMemoryDestination(stripe.coder, stripe.piece);
  DescribeInput(*coder, frame.width, stripe.rowCount, frame.quality);
  JDIMENSION rows[kComponents];
  for (int c = 0; c < kComponents; ++c) {
    // Whole MCUs of blocks, as the coder's coefficient controller reads them.
    const ComponentShape &shape = frame.shapes[c];
    rows[c] = static_cast<JDIMENSION>(
        RoundUp(HeightInBlocks(frame, shape, stripe.rowCount), shape.down));
    stripe.arrays[c] = (*coder->mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(coder), JPOOL_IMAGE, FALSE,
        static_cast<JDIMENSION>(RoundUp(shape.widthInBlocks, shape.across)), rows[c],
        rows[c]);
  }
  (*coder->mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(coder));
  for (int c = 0; c < kComponents; ++c) {
    stripe.blocks[c] = (*coder->mem->access_virt_barray)(
        reinterpret_cast<j_common_ptr>(coder), stripe.arrays[c], 0, rows[c], TRUE);
  }
  if (!QuantizeRows(frame, stripe)) stripe.failed = true;
}

// --- The stripe's edge: the last DCs the stripe below is shifted by, and
// whether its scan ends with EOB, from a copy of its last MCU embedded as
// the coder will embed it.

void ReadStripeEdge(const Frame &frame, Stripe &stripe, int64_t carriersBefore) {
  JBLOCK copies[C_MAX_BLOCKS_IN_MCU];
  int components[C_MAX_BLOCKS_IN_MCU];
  int count = 0;
  bool lastReal = true;
  ForEachBlockOfMcu(frame, stripe, McuRows(frame, stripe) - 1, frame.mcusPerRow - 1,
                    [&](int c, const JCOEF *block) {
                      lastReal = block != nullptr;
                      if (!lastReal) return;
                      std::copy_n(block, DCTSIZE2, copies[count]);
                      components[count++] = c;
                    });
  int64_t carriersInMcu = 0;
  for (int b = 0; b < count; ++b) {
    carriersInMcu += __builtin_popcountll(frame.carrierMask(copies[b]));
  }
  auto cursor = static_cast<int32_t>((carriersBefore + stripe.carriers - carriersInMcu) %
                                     kLogoBitCount);
  for (int b = 0; b < count; ++b) {
    frame.embedInBlock(copies[b], frame.bits, cursor);
    stripe.lastDc[components[b]] = copies[b][0];
  }
  // A block ends with EOB unless its last coefficient in zigzag order is
  // set, and embedding sets none; a filler block has none.
  const JCOEF *last = copies[count - 1];
  stripe.endsInZero = frame.codes[kComponents - 1].endOfBlockEndsInZero &&
                      (!lastReal || last[jpeg_natural_order[DCTSIZE2 - 1]] == 0);
}

// --- Coding: the codec's Huffman coder over the stripe's blocks, each MCU
// embedded from the stripe's running cursor and its DCs shifted by the last
// DCs of the stripe above just before the codec codes it; then the length
// of its scan.

Stripe &StripeOf(j_compress_ptr cinfo) { return *reinterpret_cast<Stripe *>(cinfo); }

// entropy->encode_mcu of a stripe's coder.
boolean EmbedAndCodeMcu(j_compress_ptr cinfo, JBLOCKROW *mcuBlocks) {
  Stripe &stripe = StripeOf(cinfo);
  const Frame &frame = *stripe.frame;
  const int mcuRow = stripe.mcusCoded / frame.mcusPerRow;
  const int mcu = stripe.mcusCoded % frame.mcusPerRow;
  ++stripe.mcusCoded;
  int n = 0;
  ForEachBlockOfMcu(frame, stripe, mcuRow, mcu, [&](int c, const JCOEF *real) {
    JCOEF *block = mcuBlocks[n][0];
    if (real != nullptr) {
      frame.embedInBlock(block, frame.bits, stripe.cursor);
      block[0] = static_cast<JCOEF>(block[0] - stripe.shift[c]);
      if (stripe.counting) {
        stripe.bits += BlockBits(block, stripe.previousDc[c], frame.codes[c]);
      }
    } else {
      // The codec's filler takes the DC of the block before it, which the
      // coefficient controller read before that block was embedded.
      block[0] = mcuBlocks[n - 1][0][0];
      if (stripe.counting) stripe.bits += FillerBlockBits(frame.codes[c]);
    }
    stripe.previousDc[c] = block[0];
    ++n;
  });
  return stripe.codecEncodeMcu(cinfo, mcuBlocks);
}

// entropy->start_pass of a stripe's coder, which installs the codec's own
// encode_mcu: ours goes before it.
void StartCodingPass(j_compress_ptr cinfo, boolean gatherStatistics) {
  Stripe &stripe = StripeOf(cinfo);
  stripe.codecStartPass(cinfo, gatherStatistics);
  stripe.codecEncodeMcu = cinfo->entropy->encode_mcu;
  cinfo->entropy->encode_mcu = EmbedAndCodeMcu;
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
  j_compress_ptr coder = &stripe.coder.codec;
  if (setjmp(stripe.errors.recovery) != 0) {
    stripe.failure = CodecFailure(reinterpret_cast<j_common_ptr>(coder));
    stripe.failed = true;
    return;
  }
  stripe.frame = &job.frame;
  // The codec pads the last byte with 1-bits: after a last bit 0 they are
  // the trailing ones; else the blocks' code lengths tell.
  stripe.counting = !stripe.endsInZero;
  jpeg_write_coefficients(coder, stripe.arrays);
  stripe.codecStartPass = coder->entropy->start_pass;
  coder->entropy->start_pass = StartCodingPass;
  jpeg_finish_compress(coder);
  const auto length = static_cast<size_t>(stripe.coder.OutputTotal);
  const size_t start = ScanStart(stripe.piece.data, length);
  // Everything up to the EOI that closes the stream.
  const size_t scanBytes = Unstuff(stripe.piece.data + start,
                                   length - std::min<size_t>(length, start + 2),
                                   stripe.piece.data);
  jpeg_destroy_compress(coder);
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
  RunOnWorkerThreads(job.count, QuantizeStripe, &job);
  if (AnyFailed(job, failure)) return 0;
  int64_t carriers = 0;
  for (int k = 0; k < job.count; ++k) {
    Stripe &stripe = job.stripes[k];
    stripe.cursor = static_cast<int32_t>(carriers % kLogoBitCount);
    ReadStripeEdge(job.frame, stripe, carriers);
    if (k > 0) std::copy_n(job.stripes[k - 1].lastDc, kComponents, stripe.shift);
    carriers += stripe.carriers;
  }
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
  jpeg_create_compress(&context.codec);
  context.codec.mem->max_memory_to_use = kCodecMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(&context.codec));
  AttachMemoryDestination(context, output);
  context.OutputTotal = 0;
  DescribeInput(context.codec, frame.width, frame.height, frame.quality);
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
  for (int k = 0; k < job.count; ++k) {
    jpeg_destroy_compress(&job.stripes[k].coder.codec);
    ReleaseBytes(job.stripes[k].piece.data);
  }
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
