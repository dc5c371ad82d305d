/*
 * Turns the bytes of a picture file into a top-down B, G, R picture, or reads a headerless raw
 * frame as it stands. DecodePicture looks at the first bytes to choose a decoder; PNG and JPEG go
 * to their own files, while BMP and Netpbm are handled here. Both local decoders check the size
 * against the engine's limit before they allocate pixels, and compare the file's length with what
 * its header promises. Bad input ends in a usage error that starts with the path.
 */
#include "picture_input.h"

#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "file_bytes.h"
#include "jpeg_file.h"
#include "module/byte_order.h"
#include "png_file.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

// The length comes from strlen, so a magic must not contain a zero byte. A file shorter than the
// magic is no match, and memcmp never reads past its end.
bool StartsWith(const std::vector<uint8_t> &file, const char *magic) {
  size_t n = std::strlen(magic);
  return file.size() >= n && std::memcmp(file.data(), magic, n) == 0;
}

// stb_image fills a short file's missing rows with black, so the length an
// uncompressed BMP's header promises is checked first.
void RefuseTruncatedBmp(const std::string &path, const std::vector<uint8_t> &file) {
  // Every field read below ends by byte 34, so this one check keeps all the reads inside the file.
  constexpr size_t kHeaderBytes = 54;
  if (file.size() < kHeaderBytes) throw UsageError(path + ": truncated BMP header");
  const uint8_t *header = file.data();
  const uint32_t compression = quarn::GetLe32(header + 30);
  constexpr uint32_t kUncompressed = 0, kBitFields = 3;
  // With any other compression the row length does not follow from the width, so the check is left
  // to the decoder.
  if (compression != kUncompressed && compression != kBitFields) return;
  const int64_t width = static_cast<int32_t>(quarn::GetLe32(header + 18));
  const int64_t height = static_cast<int32_t>(quarn::GetLe32(header + 22));
  const int64_t bits = quarn::GetLe16(header + 28);
  // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes for 15 of data.
  const int64_t stride = (width * bits + 31) / 32 * 4;
  // A negative height marks a BMP stored top row first; only its size counts here. With pixels at
  // offset 54, two rows of 16 bytes need 86 bytes.
  const int64_t needed = quarn::GetLe32(header + 10) + stride * (height < 0 ? -height : height);
  if (width > 0 && static_cast<int64_t>(file.size()) < needed) {
    throw UsageError(path + ": truncated BMP (" + std::to_string(file.size()) +
                     " bytes, its header needs " + std::to_string(needed) + ")");
  }
}

Picture DecodeBmp(const std::string &path, const std::vector<uint8_t> &file) {
  RefuseTruncatedBmp(path, file);
  // stb_image takes the length as an int, so this must come before the cast.
  if (file.size() > INT32_MAX) throw UsageError(path + ": picture too large");
  int width = 0, height = 0, channels = 0;
  const auto length = static_cast<int>(file.size());
  // Reads only the header, so an oversized picture is refused before its pixels are decoded.
  if (!stbi_info_from_memory(file.data(), length, &width, &height, &channels) ||
      !FitsEngineFrame(width, height, 3)) {
    throw UsageError(path + ": cannot decode BMP (" + stbi_failure_reason() + ")");
  }
  std::unique_ptr<stbi_uc, void (*)(void *)> rgb(
      stbi_load_from_memory(file.data(), length, &width, &height, &channels, 3),
      stbi_image_free);
  if (!rgb) {
    throw UsageError(path + ": cannot decode BMP (" + stbi_failure_reason() + ")");
  }
  Picture picture{width, height, {}};
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  picture.bgr.assign(rgb.get(), rgb.get() + bytes);
  // stb_image delivers R, G, B; swapping the outer two gives B, G, R.
  for (size_t i = 0; i < bytes; i += 3) std::swap(picture.bgr[i], picture.bgr[i + 2]);
  return picture;
}

// Binary PPM (P6) and PGM (P5): a header of magic, width, height and
// maximum value, separated by white space and # comments, one white space
// byte, then the samples (two bytes big-endian when the maximum exceeds 255).
class NetpbmHeader {
 public:
  NetpbmHeader(const std::string &path, const std::vector<uint8_t> &file)
      : path_(path), file_(file) {}

  // Reads one decimal field and leaves at_ on the byte after it. Ten digits at most are taken, so
  // the value cannot overflow.
  int64_t Number() {
    SkipSpaceAndComments();
    int64_t value = 0;
    size_t digits = 0;
    for (; at_ < file_.size() && std::isdigit(file_[at_]) && digits < 10; ++at_, ++digits) {
      value = value * 10 + (file_[at_] - '0');
    }
    if (digits == 0) throw UsageError(path_ + ": damaged PPM header");
    return value;
  }

  // The samples start after exactly one white space byte.
  size_t SamplesStart() {
    // Skips one byte and no more, as the first sample may itself have the value of a space or a
    // '#'. In "P6\n640 480\n255\n" the samples start at 15. The result never exceeds the file's
    // size.
    if (at_ >= file_.size() || !std::isspace(file_[at_])) {
      throw UsageError(path_ + ": damaged PPM header");
    }
    return at_ + 1;
  }

 private:
  void SkipSpaceAndComments() {
    // A comment is skipped up to its newline, which the next pass takes as white space.
    while (at_ < file_.size() && (std::isspace(file_[at_]) || file_[at_] == '#')) {
      if (file_[at_] == '#') {
        while (at_ < file_.size() && file_[at_] != '\n') ++at_;
      } else {
        ++at_;
      }
    }
  }

  const std::string &path_;
  const std::vector<uint8_t> &file_;
  size_t at_ = 2;  // after the magic
};

Picture DecodeNetpbm(const std::string &path, const std::vector<uint8_t> &file) {
  const int channels = file[1] == '6' ? 3 : 1;
  NetpbmHeader header(path, file);
  // The declarators are evaluated left to right, which matches the header's order of width before
  // height.
  const int64_t width = header.Number(), height = header.Number();
  const int64_t maximum = header.Number();
  // Zero would divide by zero in the scaling below, and a maximum above 65535 would not fit
  // two-byte samples.
  if (maximum < 1 || maximum > 65535) throw UsageError(path + ": damaged PPM header");
  if (!FitsEngineFrame(width, height, 3)) throw UsageError(path + ": picture too large");
  const size_t start = header.SamplesStart();
  const int sampleBytes = maximum > 255 ? 2 : 1;
  const size_t samples = static_cast<size_t>(width) * height * channels;
  // The subtraction cannot wrap, because SamplesStart returns at most the file's size. Extra bytes
  // after the samples are ignored.
  if (file.size() - start < samples * sampleBytes) {
    throw UsageError(path + ": truncated PPM (" + std::to_string(file.size()) +
                     " bytes, its header needs " +
                     std::to_string(start + samples * sampleBytes) + ")");
  }
  Picture picture{static_cast<int>(width), static_cast<int>(height),
                  std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  const uint8_t *in = file.data() + start;
  for (size_t pixel = 0; pixel < samples / channels; ++pixel) {
    for (int c = 0; c < 3; ++c) {
      // A gray picture uses its one sample for all three colours.
      const size_t sample = pixel * channels + (channels == 3 ? c : 0);
      // The value is clamped to the maximum and scaled to 0..255 with rounding: 512 of 1023 gives
      // (130560 + 511) / 1023 = 128, where plain division would give 127.
      const int64_t value = sampleBytes == 1
                                ? in[sample]
                                : (in[2 * sample] << 8 | in[2 * sample + 1]);
      // PPM holds R, G, B; the frame B, G, R.
      picture.bgr[pixel * 3 + 2 - c] =
          static_cast<uint8_t>((std::min(value, maximum) * 255 + maximum / 2) / maximum);
    }
  }
  return picture;
}

}  // namespace

Picture ReadPicture(const std::string &path) {
  return DecodePicture(path, ReadFileBytes(path));
}

Picture DecodePicture(const std::string &path, const std::vector<uint8_t> &file) {
  if (StartsWith(file, "\x89PNG\r\n\x1a\n")) return DecodePng(path, file);
  if (StartsWith(file, "\xFF\xD8")) return DecodeJpeg(path, file);
  if (StartsWith(file, "P5") || StartsWith(file, "P6")) return DecodeNetpbm(path, file);
  if (StartsWith(file, "BM")) return DecodeBmp(path, file);
  throw UsageError(path + ": not a PNG, JPEG, PPM or BMP picture");
}

RawFrame ReadRawFrame(const std::string &path, RawKind kind, int width,
                      int height) {
  const int bytesPerPixel = kind == RawKind::Bgr24 ? 3 : 2;
  // Measured at three bytes a pixel even for yuy2, since such a frame may later be converted to B,
  // G, R.
  if (!FitsEngineFrame(width, height, 3)) {
    throw UsageError(path + ": frame size too large");
  }
  const auto expected = static_cast<size_t>(width) * height * bytesPerPixel;
  // One byte beyond the frame is enough to tell that a file is too long without reading all of it:
  // for 640x480 yuy2, 614401 bytes against 614400.
  RawFrame frame{kind, width, height, ReadFileBytes(path, expected + 1)};
  if (frame.bytes.size() != expected) {
    const std::string found = frame.bytes.size() > expected
                                  ? "more than " + std::to_string(expected)
                                  : std::to_string(frame.bytes.size());
    throw UsageError(path + ": " + found + " bytes, but a " +
                     std::to_string(width) + "x" + std::to_string(height) +
                     (kind == RawKind::Bgr24 ? " bgr24" : " yuy2") +
                     " frame is " + std::to_string(expected) + " bytes");
  }
  return frame;
}

}  // namespace quarnmark
