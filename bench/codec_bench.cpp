// Embedding and checking against the plain codec doing the same
// compression and decompression in memory.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bench_frames.h"
#include "codec_bench.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_encoder.h"

namespace quarn::bench {

namespace {

// Benchmarks feed the codec frames it accepts; an error here is a broken
// benchmark, reported by an exception rather than the codec's exit().
[[noreturn]] void ThrowCodecError(j_common_ptr codec) {
  char text[JMSG_LENGTH_MAX];
  (*codec->err->format_message)(codec, text);
  throw std::runtime_error(text);
}

}  // namespace

size_t PlainCompress(const uint8_t *bgr, FrameSize size, int quality,
                     std::vector<uint8_t> &stream) {
  jpeg_compress_struct codec;
  jpeg_error_mgr errors;
  codec.err = jpeg_std_error(&errors);
  errors.error_exit = ThrowCodecError;
  jpeg_create_compress(&codec);
  // A buffer with room for any stream of the frame, reused from call to
  // call as the library reuses its StreamBuffer.
  stream.resize(static_cast<size_t>(size.pixels()) * 3 + 65536);
  unsigned char *out = stream.data();
  unsigned long length = static_cast<unsigned long>(stream.size());
  jpeg_mem_dest(&codec, &out, &length);
  codec.image_width = static_cast<JDIMENSION>(size.width);
  codec.image_height = static_cast<JDIMENSION>(size.height);
  codec.input_components = 3;
  codec.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
  jpeg_start_compress(&codec, TRUE);
  const size_t stride = static_cast<size_t>(size.width) * 3;
  JSAMPROW rows[16];
  while (codec.next_scanline < codec.image_height) {
    const JDIMENSION count = std::min<JDIMENSION>(16, codec.image_height - codec.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = const_cast<JSAMPROW>(bgr + (codec.next_scanline + i) * stride);
    }
    jpeg_write_scanlines(&codec, rows, count);
  }
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  if (out != stream.data()) throw std::runtime_error("stream outgrew its buffer");
  return length;
}

void PlainDecompress(const uint8_t *stream, size_t length, std::vector<uint8_t> &rgb) {
  jpeg_decompress_struct codec;
  jpeg_error_mgr errors;
  codec.err = jpeg_std_error(&errors);
  errors.error_exit = ThrowCodecError;
  jpeg_create_decompress(&codec);
  jpeg_mem_src(&codec, stream, static_cast<unsigned long>(length));
  jpeg_read_header(&codec, TRUE);
  jpeg_start_decompress(&codec);
  const size_t stride = size_t{codec.output_width} * codec.output_components;
  rgb.resize(stride * codec.output_height);
  while (codec.output_scanline < codec.output_height) {
    JSAMPROW row = rgb.data() + codec.output_scanline * stride;
    jpeg_read_scanlines(&codec, &row, 1);
  }
  jpeg_finish_decompress(&codec);
  jpeg_destroy_decompress(&codec);
}

void RegisterCodecBenchmarks() {
  for (FrameSize size : kFrameSizes) {
    for (int quality : kQualities) {
      const std::string caseName = size.name() + "/q" + std::to_string(quality);
      Register("embed", "ours", caseName, size.pixels(), [size, quality](benchmark::State &state) {
        const std::vector<uint8_t> &frame = PhotoFrame(size);
        ByteBuffer output;
        for (auto _ : state) {
          Embedding failure;
          const int32_t n =
              EncodeWatermarkedJpeg(frame.data(), size.width, size.height, RowOrder::TopFirst,
                                    output, quality, BenchLogoBits().data(), failure);
          benchmark::DoNotOptimize(n);
        }
        ReleaseBytes(output.data);
      });
      Register("embed", "codec", caseName, size.pixels(), [size, quality](benchmark::State &state) {
        const std::vector<uint8_t> &frame = PhotoFrame(size);
        std::vector<uint8_t> stream;
        for (auto _ : state) {
          benchmark::DoNotOptimize(PlainCompress(frame.data(), size, quality, stream));
        }
      });
      Register("check", "ours", caseName, size.pixels(), [size, quality](benchmark::State &state) {
        ByteBuffer stream;
        Embedding failure;
        const int32_t n =
            EncodeWatermarkedJpeg(PhotoFrame(size).data(), size.width, size.height,
                                  RowOrder::TopFirst, stream, quality, BenchLogoBits().data(),
                                  failure);
        uint8_t bits[1024];
        for (auto _ : state) {
          benchmark::DoNotOptimize(DecodeWatermarkedJpeg(stream.data, n, bits));
        }
        if (DecodeWatermarkedJpeg(stream.data, n, bits) != ExtractStatus::Intact ||
            std::memcmp(bits, BenchLogoBits().data(), sizeof bits) != 0) {
          state.SkipWithError("the stream did not read back intact");
        }
        ReleaseBytes(stream.data);
      });
      Register("check", "codec", caseName, size.pixels(), [size, quality](benchmark::State &state) {
        ByteBuffer stream;
        Embedding failure;
        const int32_t n =
            EncodeWatermarkedJpeg(PhotoFrame(size).data(), size.width, size.height,
                                  RowOrder::TopFirst, stream, quality, BenchLogoBits().data(),
                                  failure);
        std::vector<uint8_t> rgb;
        for (auto _ : state) {
          PlainDecompress(stream.data, static_cast<size_t>(n), rgb);
          benchmark::DoNotOptimize(rgb.data());
        }
        ReleaseBytes(stream.data);
      });
    }
  }
}

}  // namespace quarn::bench
