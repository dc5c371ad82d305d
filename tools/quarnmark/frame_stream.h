// A raw video stream on standard input saved as one still a frame: frames
// are read in turn, saved by several workers at once (each with an engine
// module of its own) and put in place under their names strictly in order,
// so that the stills on disk are always those of the stream's first frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "frame/frame_layout.h"
#include "module/watermark_module.h"
#include "picture_input.h"
#include "yuy2_matrix.h"

namespace quarnmark {

// A still name with one printf-style number in it: "%d", "%5d" or "%05d";
// "%%" is a percent sign.
class StillNamePattern {
 public:
  // Throws a usage error for a name without exactly one number.
  explicit StillNamePattern(const std::string &pattern);

  // The name of frame number.
  std::string NameOf(int64_t number) const;

  // Whether text holds a '%' and so asks to be read as a pattern.
  static bool LooksLikePattern(const std::string &text);

 private:
  std::string before_, after_;
  int width_ = 0;
  bool zeroPadded_ = false;
};

struct FrameSelection {
  int64_t first = 0;          // the first frame kept, counted from 0
  int64_t last = INT64_MAX;   // the last one that may be kept
  int64_t every = 1;          // keep frames first, first + every, ...

  bool Keeps(int64_t number) const {
    return number >= first && number <= last && (number - first) % every == 0;
  }
};

// "A-B", "A-" or "A" (one frame); a usage error else.
FrameSelection ParseFrameRange(const std::string &text);

struct FrameStream {
  RawKind kind = RawKind::Yuy2;
  int width = 0;
  int height = 0;
  quarn::RowOrder rows = quarn::RowOrder::TopFirst;
  std::optional<Yuy2Matrix> matrix;
  quarn::StillFormat still = quarn::StillFormat::Jpeg;
  int quality = 75;
  bool sealed = false;  // a BMP still's seal file is put in place with it
  FrameSelection selection;
};

// The bytes of one frame of the stream.
size_t FrameBytes(RawKind kind, int width, int height);

// Saves the frames of input that the selection keeps, frame N as
// pattern.NameOf(N), one worker a module. Returns how many stills were
// saved and, in framesRead, how many frames were read. Throws ToolError
// when a save fails (status 1) or the last frame is short (status 2),
// after every still before it is in place and none after it.
size_t SaveFrameStream(std::FILE *input, const FrameStream &stream,
                       const StillNamePattern &pattern,
                       const std::vector<quarn::WatermarkModule *> &modules,
                       int64_t &framesRead);

// How the engine reads a raw frame of the kind.
quarn::FrameLayout RawFrameLayout(RawKind kind, int width, int height, quarn::RowOrder rows);

// The frame as the engine takes it: the matrix's B, G, R when one is
// given, else the bytes as they are.
struct EngineFrame {
  std::vector<uint8_t> bytes;
  quarn::FrameLayout layout;
};
EngineFrame ToEngineFrame(std::vector<uint8_t> bytes, RawKind kind, int width, int height,
                          quarn::RowOrder rows, const std::optional<Yuy2Matrix> &matrix);

}  // namespace quarnmark
