#include "jpeg_test_codec.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/platform.h"

namespace quarn::testing {

namespace {

struct TestErrors {
  jpeg_error_mgr standard;
  std::jmp_buf recovery;
};

void TestErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  ADD_FAILURE() << "codec error in a test oracle: " << text;
  std::longjmp(reinterpret_cast<TestErrors *>(cinfo->err)->recovery, 1);
}

void Quiet(j_common_ptr) {}

jpeg_error_mgr *Errors(TestErrors &errors) {
  jpeg_std_error(&errors.standard);
  errors.standard.error_exit = TestErrorExit;
  errors.standard.output_message = Quiet;
  return &errors.standard;
}

void Collect(unsigned char *buffer, unsigned long size,
             std::vector<uint8_t> &out) {
  out.assign(buffer, buffer + size);
  std::free(buffer);
}

void Describe(jpeg_compress_struct &c, int width, int height, int components,
              J_COLOR_SPACE space) {
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
}

void WriteAll(jpeg_compress_struct &c, const uint8_t *rows, size_t stride) {
  while (c.next_scanline < c.image_height) {
    auto row = const_cast<JSAMPROW>(rows + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
}

}  // namespace

StreamCoefficients ReadCoefficients(const std::vector<uint8_t> &stream) {
  StreamCoefficients out;
  TestErrors errors;
  jpeg_decompress_struct d;
  d.err = Errors(errors);
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&d);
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
    plane.coefficients.resize(static_cast<size_t>(plane.widthInBlocks) *
                              plane.heightInBlocks * DCTSIZE2);
    for (int row = 0; row < plane.heightInBlocks; ++row) {
      JBLOCKARRAY blocks = (*d.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&d), arrays[ci],
          static_cast<JDIMENSION>(row), 1, FALSE);
      for (int col = 0; col < plane.widthInBlocks; ++col) {
        std::copy(blocks[0][col], blocks[0][col] + DCTSIZE2,
                  const_cast<JCOEF *>(plane.Block(row, col)));
      }
    }
    out.planes.push_back(std::move(plane));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

std::vector<uint8_t> DecodePixels(const std::vector<uint8_t> &stream,
                                  int *width, int *height) {
  std::vector<uint8_t> pixels;
  TestErrors errors;
  jpeg_decompress_struct d;
  d.err = Errors(errors);
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&d);
    return {};
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), stream.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  const size_t stride = size_t{d.output_width} * 3;
  pixels.resize(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels.data() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  if (width != nullptr) *width = static_cast<int>(d.output_width);
  if (height != nullptr) *height = static_cast<int>(d.output_height);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

namespace {

// The plain codec's compression of rows of samples; setTables sets the
// quantization after the defaults.
template <typename SetTables>
std::vector<uint8_t> PlainCompress(const uint8_t *rows, int width, int height,
                                   int components, J_COLOR_SPACE space,
                                   SetTables setTables) {
  std::vector<uint8_t> out;
  TestErrors errors;
  jpeg_compress_struct c;
  c.err = Errors(errors);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_compress(&c);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  Describe(c, width, height, components, space);
  setTables(c);
  jpeg_start_compress(&c, TRUE);
  WriteAll(c, rows, size_t(width) * size_t(components));
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Collect(buffer, size, out);
  return out;
}

}  // namespace

std::vector<uint8_t> PlainEncode(const std::vector<uint8_t> &bgrFrame,
                                 int width, int height, int quality) {
  std::vector<uint8_t> rgb = bgrFrame;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return PlainCompress(rgb.data(), width, height, 3, JCS_RGB,
                       [quality](jpeg_compress_struct &c) {
                         jpeg_set_quality(&c, quality, TRUE);
                       });
}

std::vector<uint8_t> PlainEncodeGray(const std::vector<uint8_t> &samples,
                                     int width, int height, int divisor) {
  return PlainCompress(samples.data(), width, height, 1, JCS_GRAYSCALE,
                       [divisor](jpeg_compress_struct &c) {
                         unsigned int table[DCTSIZE2];
                         std::fill(table, table + DCTSIZE2,
                                   static_cast<unsigned>(divisor));
                         jpeg_add_quant_table(&c, 0, table, 100, TRUE);
                       });
}

namespace {

// Reads the stream's coefficients, lets edit change them and writes them
// again with form's settings.
std::vector<uint8_t> WriteCoefficientsAgain(const std::vector<uint8_t> &stream,
                                            Rewrite form, const BlockEdit *edit) {
  std::vector<uint8_t> out;
  TestErrors errors;  // one recovery point serves both contexts
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  d.err = c.err = Errors(errors);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    return {};
  }
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  jpeg_mem_src(&d, stream.data(), stream.size());
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr *arrays = jpeg_read_coefficients(&d);
  for (int ci = 0; edit != nullptr && ci < d.num_components; ++ci) {
    const jpeg_component_info &comp = d.comp_info[ci];
    for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*d.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&d), arrays[ci], row, 1, TRUE);
      for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col) {
        (*edit)(ci, static_cast<int>(row), static_cast<int>(col), blocks[0][col]);
      }
    }
  }
  jpeg_copy_critical_parameters(&d, &c);
  if (form == Rewrite::Progressive) jpeg_simple_progression(&c);
  if (form == Rewrite::Arithmetic) c.arith_code = TRUE;
  jpeg_mem_dest(&c, &buffer, &size);
  jpeg_write_coefficients(&c, arrays);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  Collect(buffer, size, out);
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

NoticeRecorder::NoticeRecorder() { PlatformSetNoticeHandler(Record, this); }
NoticeRecorder::~NoticeRecorder() { PlatformSetNoticeHandler(nullptr, nullptr); }

}  // namespace quarn::testing
