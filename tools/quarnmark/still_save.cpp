/*
 * Writes one frame as a JPEG or BMP still through the engine and turns a status other than Saved
 * into a ToolError. CauseOf words the reason.
 */
#include "still_save.h"

#include <system_error>

#include "module/embedding.h"
#include "still/bmp_still_save.h"
#include "still/jpeg_still_save.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

// The status text comes first. A codec error adds the codec's own text; otherwise a nonzero system
// error adds the system's message, and zero adds nothing.
std::string CauseOf(const quarn::Embedding &outcome) {
  std::string cause = quarn::DescribeEmbedStatus(outcome.status);
  if (outcome.status == quarn::EmbedStatus::CodecError) {
    cause += ": ";
    cause += outcome.codecText;
  } else if (outcome.systemError != 0) {
    cause += ": " + std::system_category().message(outcome.systemError);
  }
  return cause;
}

}  // namespace

void SaveStill(quarn::WatermarkModule &module, const uint8_t *frame,
               const quarn::FrameLayout &layout, quarn::StillFormat still,
               int quality, const std::string &path) {
  const quarn::Embedding outcome =
      still == quarn::StillFormat::Jpeg
          ? quarn::EmbedJpeg(module, frame, layout, quality, path.c_str())
          : quarn::EmbedBmp(module, frame, layout, path.c_str());
  if (outcome.status != quarn::EmbedStatus::Saved) {
    throw ToolError(path + ": cannot be saved (" + CauseOf(outcome) + ")",
                    kExitFailed);
  }
}

}  // namespace quarnmark
