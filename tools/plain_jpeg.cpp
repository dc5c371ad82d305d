/*
 * Encodes and decodes JPEG in memory through libjpeg, turning the codec's fatal errors into a
 * false or zero result with a message. Compress and Decompress each hold the error state and hand
 * the codec work to an inner function, which sets the jump target before its first codec call that
 * can fail. A third path rewrites a stream from its quantized coefficients, with no pass through
 * pixels. Each route destroys its codec objects on both success and failure, and results leave in
 * the caller's vectors.
 */
#include "plain_jpeg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

namespace quarn::plain {

namespace {

// One row of MCUs, the most the codec takes in at once.
constexpr JDIMENSION kRowsPerCall = 16;

// The cast holds only while the error manager is the first member of CodecErrors. The text is
// formatted before the jump, because the recovery branch destroys the codec object it is built
// from.
[[noreturn]] void ExitToRecovery(j_common_ptr codec) {
  auto *errors = reinterpret_cast<CodecErrors *>(codec->err);
  (*codec->err->format_message)(codec, errors->message);
  std::longjmp(errors->recovery, 1);
}

// libjpeg gives warnings level -1 and trace messages 0 or more, so traces pass and the first
// warning ends the run like an error.
void FailOnWarning(j_common_ptr codec, int level) {
  if (level < 0) ExitToRecovery(codec);
}

// Replaces the library's default, which prints to stderr; a fatal error's text reaches the caller
// through errors.message.
void PrintNothing(j_common_ptr) {}

// The stream buffer and its length live in the caller's frame, so that the
// jump leaves nothing indeterminate that is read after it.
bool CompressInto(const uint8_t *rows, const Samples &samples,
                  const CompressOptions &options, unsigned char *&buffer,
                  unsigned long &length, CodecErrors &errors) {
  // Zeroed so that jpeg_destroy_compress finds a null memory manager, and does nothing, if
  // creation itself fails.
  jpeg_compress_struct codec{};
  codec.err = StartCodecErrors(errors, false);
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_compress(&codec);
    return false;
  }
  jpeg_create_compress(&codec);
  jpeg_mem_dest(&codec, &buffer, &length);
  codec.image_width = static_cast<JDIMENSION>(samples.width);
  codec.image_height = static_cast<JDIMENSION>(samples.height);
  codec.input_components = samples.components;
  codec.in_color_space = samples.space;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, options.quality, TRUE);
  // Must follow jpeg_set_quality, which would overwrite table 0. Scale 100 keeps the entries as
  // given, and TRUE limits them to 1..255 for baseline. Table 1 keeps the values from the quality
  // setting.
  if (options.luminanceTable != nullptr) {
    jpeg_add_quant_table(&codec, 0, options.luminanceTable, 100, TRUE);
  }
  jpeg_start_compress(&codec, TRUE);
  const size_t stride = static_cast<size_t>(samples.width) * samples.components;
  JSAMPROW batch[kRowsPerCall];
  // The codec advances next_scanline itself, so each pass starts from what it really took. A
  // height of 98 gives six batches of 16 and one of 2.
  while (codec.next_scanline < codec.image_height) {
    const JDIMENSION count =
        std::min(kRowsPerCall, codec.image_height - codec.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i) {
      // The codec's row type is not const, but compression only reads it.
      batch[i] = const_cast<JSAMPROW>(rows + (codec.next_scanline + i) * stride);
    }
    jpeg_write_scanlines(&codec, batch, count);
  }
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  return true;
}

// The codec's memory source, refilled from the stream a piece at a time.
struct PieceSource {
  // Must stay first: FillPiece casts the codec's source pointer back to PieceSource.
  jpeg_source_mgr pub;
  const uint8_t *next;
  size_t left;
  size_t pieceBytes;
};

boolean FillPiece(j_decompress_ptr codec) {
  auto &source = *reinterpret_cast<PieceSource *>(codec->src);
  if (source.left == 0) {
    // As the codec's own memory source does: a warning, then an end marker.
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    WARNMS(codec, JWRN_JPEG_EOF);
    source.pub.next_input_byte = kEndOfImage;
    source.pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  // A 10-byte stream with pieceBytes 4 arrives as 4, 4 and 2 bytes; a further call takes the
  // end-marker branch above.
  const size_t n = std::min(source.left, source.pieceBytes);
  source.pub.next_input_byte = source.next;
  source.pub.bytes_in_buffer = n;
  source.next += n;
  source.left -= n;
  return TRUE;
}

// Needs jpeg_mem_src to have run, since it copies that source's other callbacks. Zeroing the byte
// count makes the first read call FillPiece instead of seeing the whole stream.
void AttachPieceSource(jpeg_decompress_struct &codec, PieceSource &source) {
  source.pub = *codec.src;
  source.pub.bytes_in_buffer = 0;
  source.pub.fill_input_buffer = FillPiece;
  codec.src = &source.pub;
}

bool DecompressInto(const uint8_t *stream, size_t length,
                    const DecompressOptions &options,
                    std::vector<uint8_t> &pixels, Samples &shape,
                    CodecErrors &errors) {
  jpeg_decompress_struct codec{};
  codec.err = StartCodecErrors(errors, options.warningsFail);
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&codec);
    return false;
  }
  jpeg_create_decompress(&codec);
  jpeg_mem_src(&codec, stream, static_cast<unsigned long>(length));
  PieceSource pieces{{}, stream, length, options.pieceBytes};
  if (options.pieceBytes != 0) AttachPieceSource(codec, pieces);
  jpeg_read_header(&codec, TRUE);
  codec.out_color_space = options.space;
  jpeg_calc_output_dimensions(&codec);
  // Checked before decompression starts and pixels are allocated. The 64-bit product matters:
  // 65500 x 65500 x 3 is 12,870,750,000, beyond 32 bits. A maxPixelBytes of 0 means no limit.
  const uint64_t bytes = uint64_t{codec.output_width} * codec.output_height *
                         static_cast<unsigned>(codec.out_color_components);
  if (options.maxPixelBytes != 0 && bytes > options.maxPixelBytes) {
    std::snprintf(errors.message, sizeof errors.message, "picture too large");
    jpeg_destroy_decompress(&codec);
    return false;
  }
  jpeg_start_decompress(&codec);
  shape = {static_cast<int>(codec.output_width), static_cast<int>(codec.output_height),
           codec.output_components, options.space};
  const size_t stride = size_t{codec.output_width} * codec.output_components;
  pixels.resize(stride * codec.output_height);
  JSAMPROW batch[kRowsPerCall];
  // jpeg_read_scanlines may return fewer rows than asked for, so the row pointers are rebuilt from
  // output_scanline on each pass.
  while (codec.output_scanline < codec.output_height) {
    const JDIMENSION count =
        std::min(kRowsPerCall, codec.output_height - codec.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i) {
      batch[i] = pixels.data() + (codec.output_scanline + i) * stride;
    }
    jpeg_read_scanlines(&codec, batch, count);
  }
  jpeg_finish_decompress(&codec);
  jpeg_destroy_decompress(&codec);
  return true;
}

}  // namespace

// jpeg_std_error fills in every handler, so the replacements must come after it. The caller must
// still call setjmp on errors.recovery before the codec can fail.
jpeg_error_mgr *StartCodecErrors(CodecErrors &errors, bool warningsFail) {
  jpeg_std_error(&errors.standard);
  errors.standard.error_exit = ExitToRecovery;
  errors.standard.output_message = PrintNothing;
  if (warningsFail) errors.standard.emit_message = FailOnWarning;
  errors.message[0] = '\0';
  return &errors.standard;
}

// Returns the stream's length, or 0 on failure with message set. The vector is working room that
// is kept between calls and may be longer than the result, so callers must use the returned
// length, not stream.size(). For 142 x 98 x 3 the room is 41,748 + 65,536 = 107,284 bytes.
size_t Compress(const uint8_t *rows, const Samples &samples,
                const CompressOptions &options, std::vector<uint8_t> &stream,
                std::string &message) {
  // Room for any stream of the samples, so that the codec need not grow it.
  const size_t room = static_cast<size_t>(samples.width > 0 ? samples.width : 0) *
                          static_cast<size_t>(samples.height > 0 ? samples.height : 0) *
                          static_cast<size_t>(samples.components) +
                      65536;
  if (stream.size() < room) stream.resize(room);
  unsigned char *buffer = stream.data();
  unsigned long length = static_cast<unsigned long>(stream.size());
  CodecErrors errors;
  const bool ok = CompressInto(rows, samples, options, buffer, length, errors);
  if (buffer != stream.data()) {
    // The codec outgrew the room and moved the stream to memory of its own.
    if (ok) stream.assign(buffer, buffer + length);
    std::free(buffer);
  }
  if (!ok) {
    message = errors.message;
    return 0;
  }
  return length;
}

// On failure pixels and shape may already have been changed, if the error came after decoding
// began; message is set only on failure.
bool Decompress(const uint8_t *stream, size_t length,
                const DecompressOptions &options, std::vector<uint8_t> &pixels,
                Samples &shape, std::string &message) {
  CodecErrors errors;
  if (DecompressInto(stream, length, options, pixels, shape, errors)) return true;
  message = errors.message;
  return false;
}

// Decodes only the entropy coding, lets edit change the quantized coefficients in place, then
// codes them again, so untouched blocks lose nothing. A null edit skips the block walk, and an
// empty settings function is not called. The vector out is replaced only on success.
bool WriteCoefficientsAgain(const uint8_t *stream, size_t length, const BlockEdit *edit,
                            const std::function<void(jpeg_compress_struct &)> &settings,
                            std::vector<uint8_t> &out, std::string &message) {
  CodecErrors errors;  // one recovery point serves both contexts
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  d.err = c.err = StartCodecErrors(errors, false);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    std::free(buffer);
    message = errors.message;
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  jpeg_mem_src(&d, stream, static_cast<unsigned long>(length));
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr *arrays = jpeg_read_coefficients(&d);
  // Blocks are visited by component, then row, then column. With 4:2:0 sampling a 142 x 98 picture
  // has 18 x 13 luminance blocks and 9 x 7 in each chrominance component. The TRUE in the access
  // call marks the row as writable, so that edits are kept.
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
  // This call resets the compression parameters to defaults before copying the source's, so
  // settings must run after it and before the coefficients are written.
  jpeg_copy_critical_parameters(&d, &c);
  if (settings) settings(c);
  jpeg_mem_dest(&c, &buffer, &size);
  // The arrays belong to the decompressor's memory, so it may be finished only after
  // jpeg_finish_compress has read them all.
  jpeg_write_coefficients(&c, arrays);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

}  // namespace quarn::plain
