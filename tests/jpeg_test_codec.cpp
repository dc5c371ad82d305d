/*
 * Uses the JPEG codec directly to take streams apart, decode them and write them again, so that
 * tests can compare the library's output with an independent result. A codec error jumps back to a
 * setjmp point here, or comes back as a message from the plain helpers, and is recorded as a test
 * failure with an empty result. The counting decode instead returns errors and warnings as data,
 * and gathers votes by wrapping the codec's inverse DCT. The last helpers split files at their
 * 24-byte trailer and collect notices through one process-wide handler.
 */
#include "jpeg_test_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>

#include "jpeg/codec_error.h"
#include "jpeg/coefficient_hooks.h"
#include "plain_jpeg.h"
#include "platform/platform.h"

namespace quarn::testing {

namespace {

// A codec error in an oracle is a failed test, with the codec's text.
bool Failed(const std::string &message) {
  // ADD_FAILURE does not stop the test, so each caller must still return something harmless, and
  // an empty result is what they use.
  ADD_FAILURE() << "codec error in a test oracle: " << message;
  return false;
}

}  // namespace

StreamCoefficients ReadCoefficients(const std::vector<uint8_t> &stream) {
  StreamCoefficients out;
  plain::CodecErrors errors;
  jpeg_decompress_struct d;
  d.err = plain::StartCodecErrors(errors, false);
  // Fatal codec errors in the calls below land here with a nonzero value. The planes read so far
  // are dropped, so a caller gets a complete result or an empty one.
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&d);
    Failed(errors.message);
    return {};
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), stream.size());
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr *arrays = jpeg_read_coefficients(&d);
  out.width = static_cast<int>(d.image_width);
  out.height = static_cast<int>(d.image_height);
  for (int ci = 0; ci < d.num_components; ++ci) {
    const jpeg_component_info &comp = d.comp_info[ci];
    CoefficientPlane plane;
    plane.widthInBlocks = static_cast<int>(comp.width_in_blocks);
    plane.heightInBlocks = static_cast<int>(comp.height_in_blocks);
    plane.hSampling = comp.h_samp_factor;
    plane.vSampling = comp.v_samp_factor;
    // Sized before the copy below, which writes through raw pointers. A 176x144 plane at full
    // sampling has 22 x 18 blocks, thus 396 * 64 = 25344 coefficients.
    plane.coefficients.resize(static_cast<size_t>(plane.widthInBlocks) *
                              plane.heightInBlocks * DCTSIZE2);
    // The codec may keep its arrays partly outside memory, so one block row at a time is
    // requested, read-only, and copied out before the next request can replace it.
    for (int row = 0; row < plane.heightInBlocks; ++row) {
      JBLOCKARRAY blocks = (*d.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&d), arrays[ci],
          static_cast<JDIMENSION>(row), 1, FALSE);
      for (int col = 0; col < plane.widthInBlocks; ++col) {
        // Block() is const, but plane itself is not, so casting the const away to fill its vector
        // is well defined.
        std::copy(blocks[0][col], blocks[0][col] + DCTSIZE2,
                  const_cast<JCOEF *>(plane.Block(row, col)));
      }
    }
    // The codec saves a component's table when its first scan starts. That copy is preferred,
    // because a later table in the same slot may have replaced the one this component was coded
    // with.
    const JQUANT_TBL *table = comp.quant_table != nullptr ? comp.quant_table
                                                          : d.quant_tbl_ptrs[comp.quant_tbl_no];
    plane.steps.assign(table->quantval, table->quantval + DCTSIZE2);
    out.planes.push_back(std::move(plane));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

std::vector<uint8_t> DecodePixels(const std::vector<uint8_t> &stream,
                                  int *width, int *height) {
  std::vector<uint8_t> pixels;
  plain::Samples shape{};
  std::string message;
  if (!plain::Decompress(stream.data(), stream.size(), {}, pixels, shape, message)) {
    Failed(message);
    return {};
  }
  // The sizes are written after a successful decode; on failure the caller's variables keep their
  // old values.
  if (width != nullptr) *width = shape.width;
  if (height != nullptr) *height = shape.height;
  return pixels;
}

namespace {

std::vector<uint8_t> Compressed(const uint8_t *rows, const plain::Samples &samples,
                                const plain::CompressOptions &options) {
  std::vector<uint8_t> stream;
  std::string message;
  const size_t length = plain::Compress(rows, samples, options, stream, message);
  if (length == 0) Failed(message);
  // Cuts the buffer to the length really written. A failure has length 0 and so returns an empty
  // stream.
  stream.resize(length);
  return stream;
}

}  // namespace

std::vector<uint8_t> PlainEncode(const std::vector<uint8_t> &bgrFrame,
                                 int width, int height, int quality) {
  // Red and blue exchanged here, so that the oracle does not share the
  // library's use of the codec's B, G, R reader.
  std::vector<uint8_t> rgb = bgrFrame;
  // The bound i + 2 < size leaves an incomplete last pixel alone: with 7 bytes, the pixels at 0
  // and 3 are swapped and byte 6 stays.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return Compressed(rgb.data(), {width, height, 3, JCS_RGB}, {quality, nullptr});
}

std::vector<uint8_t> PlainEncodeGray(const std::vector<uint8_t> &samples,
                                     int width, int height, int divisor) {
  unsigned int table[DCTSIZE2];
  std::fill(table, table + DCTSIZE2, static_cast<unsigned>(divisor));
  return Compressed(samples.data(), {width, height, 1, JCS_GRAYSCALE}, {75, table});
}

namespace {

// Reads the stream's coefficients, lets edit change them and writes them
// again with form's settings.
std::vector<uint8_t> WriteCoefficientsAgain(const std::vector<uint8_t> &stream,
                                            Rewrite form, const BlockEdit *edit) {
  // Sequential matches none of the branches, so plain rewrites and edits keep the settings that c
  // arrives with.
  const auto settings = [form](jpeg_compress_struct &c) {
    if (form == Rewrite::Progressive || form == Rewrite::ArithmeticProgressive) {
      jpeg_simple_progression(&c);
    }
    if (form == Rewrite::Arithmetic || form == Rewrite::ArithmeticProgressive) {
      c.arith_code = TRUE;
    }
    // Static because c.scan_info keeps a pointer to it after this lambda has returned; a local
    // array would be gone by the time the codec reads the script.
    static jpeg_scan_info separate[MAX_COMPONENTS];
    if (form == Rewrite::ScanPerComponent) {
      for (int ci = 0; ci < c.num_components; ++ci) {
        // One component, coefficients 0 to 63, no successive approximation: a full sequential
        // scan. Three components give three such scans.
        separate[ci] = {1, {ci}, 0, 63, 0, 0};
      }
      c.scan_info = separate;
      c.num_scans = c.num_components;
    }
    if (form == Rewrite::OptimizedHuffman) c.optimize_coding = TRUE;
    if (form == Rewrite::RestartEveryMcu) c.restart_interval = 1;
  };
  std::vector<uint8_t> out;
  std::string message;
  if (!plain::WriteCoefficientsAgain(stream.data(), stream.size(), edit, settings, out,
                                     message)) {
    Failed(message);
    return {};
  }
  return out;
}

}  // namespace

std::vector<uint8_t> RewriteCoefficients(const std::vector<uint8_t> &stream,
                                         Rewrite form) {
  return WriteCoefficientsAgain(stream, form, nullptr);
}

std::vector<uint8_t> EditCoefficients(const std::vector<uint8_t> &stream,
                                      const BlockEdit &edit) {
  return WriteCoefficientsAgain(stream, Rewrite::Sequential, &edit);
}

namespace {

// d must stay the first member: CountingOf turns the codec's pointer to d back into a pointer to
// the whole struct.
struct CountingDecoder {
  jpeg_decompress_struct d;
  plain::CodecErrors errors;
  void (*failOnWarning)(j_common_ptr cinfo, int level);
  bool warned;
  inverse_DCT_method_ptr transform[MAX_COMPONENTS];
  VoteTable votes;
  int32_t cursor;
};

CountingDecoder &CountingOf(j_common_ptr cinfo) {
  return *reinterpret_cast<CountingDecoder *>(cinfo);
}

// Stands in for each component's inverse DCT. It counts the quantized block first, then passes it
// to the routine saved under the same component index, so the pixels come out as usual.
void CountThenTransform(j_decompress_ptr cinfo, jpeg_component_info *component,
                        JCOEFPTR block, JSAMPARRAY rows, JDIMENSION column) {
  CountingDecoder &decoder = CountingOf(reinterpret_cast<j_common_ptr>(cinfo));
  CountBlockVotes(block, decoder.votes, decoder.cursor);
  decoder.transform[component->component_index](cinfo, component, block, rows, column);
}

}  // namespace

FullDecode DecodeCountingEveryBlock(const std::vector<uint8_t> &stream) {
  FullDecode out;
  // On the heap, so that fields changed after setjmp, such as warned, still have defined values
  // after a jump. make_unique also zeroes warned and cursor.
  auto decoder = std::make_unique<CountingDecoder>();
  jpeg_decompress_struct &d = decoder->d;
  // The first warning ends the decode as a fatal error does; which of the
  // two it was is kept aside.
  d.err = plain::StartCodecErrors(decoder->errors, true);
  decoder->failOnWarning = decoder->errors.standard.emit_message;
  decoder->errors.standard.emit_message = [](j_common_ptr cinfo, int level) {
    // Warnings have a negative level, trace messages zero or more. The flag is set before the
    // saved handler runs, because that handler does not return from a warning.
    if (level < 0) CountingOf(cinfo).warned = true;
    CountingOf(cinfo).failOnWarning(cinfo, level);
  };
  if (setjmp(decoder->errors.recovery) != 0) {
    jpeg_destroy_decompress(&d);
    // A warning leaves failed false and hands over its text; a fatal error does the reverse. In
    // both cases the votes stay empty, since they are copied after a complete decode.
    out.failed = !decoder->warned;
    if (decoder->warned) out.warning = decoder->errors.message;
    return out;
  }
  jpeg_create_decompress(&d);
  // Possible only after jpeg_create_decompress, which makes the memory manager, and needed before
  // jpeg_start_decompress allocates the large buffers.
  d.mem->max_memory_to_use = kDecoderMemoryLimit;
  jpeg_mem_src(&d, stream.data(), stream.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // jpeg_start_decompress chooses the inverse DCT routines, so wrapping them earlier would be
  // undone; wrapping them after the first jpeg_read_scanlines would miss blocks.
  for (int ci = 0; ci < d.num_components; ++ci) {
    decoder->transform[ci] = d.idct->inverse_DCT[ci];
    d.idct->inverse_DCT[ci] = CountThenTransform;
  }
  // From the codec's pool: a warning jumps out of the loop.
  JSAMPARRAY row = (*d.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
      d.output_width * static_cast<JDIMENSION>(d.output_components), 1);
  while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, row, 1);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  out.votes = decoder->votes;
  return out;
}

// The file must hold at least 24 bytes. For 1000 bytes this gives the first 976 and TrailerOf the
// last 24, so Concat of the two restores the file.
std::vector<uint8_t> StreamOf(const std::vector<uint8_t> &file) {
  return {file.begin(), file.end() - 24};
}

std::vector<uint8_t> TrailerOf(const std::vector<uint8_t> &file) {
  return {file.end() - 24, file.end()};
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

namespace {
void Record(const char *caption, const char *text, void *context) {
  auto *recorder = static_cast<NoticeRecorder *>(context);
  recorder->captions.emplace_back(caption);
  recorder->texts.emplace_back(text);
}
}  // namespace

// The handler keeps this object's address, which is why recorders cannot be copied.
NoticeRecorder::NoticeRecorder() { PlatformSetNoticeHandler(Record, this); }
// Clears the handler instead of restoring an earlier one, so recorders must not overlap: the end
// of an inner one would silence the outer.
NoticeRecorder::~NoticeRecorder() { PlatformSetNoticeHandler(nullptr, nullptr); }

}  // namespace quarn::testing
