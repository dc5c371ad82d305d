// The exported C functions. They unpack their arguments, hand them to the
// engine with the library's module and turn its answer into the exported
// result. No exception leaves them.
#include "QuarnWatermark.h"

#include "bmp/bmp_watermark.h"
#include "jpeg/jpeg_watermark.h"
#include "module/library_lifecycle.h"
#include "platform/platform.h"

namespace {

// A flag fills a 4-byte argument slot of which only the lowest byte counts.
inline bool FlagSet(int flag) { return (flag & 0xFF) != 0; }

void ReportLogoSize(int *width, int *height) {
  *width = quarn::kLogoSide;
  *height = quarn::kLogoSide;
}

}  // namespace

extern "C" {

QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Jpg(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, int quality, const char *fileName) {
  quarn::WatermarkModule *module = quarn::UsableModule();
  if (module == nullptr) return 0;
  try {
    return quarn::EmbedJpeg(*module, frame, width, height, FlagSet(packed),
                            FlagSet(bottomUp), quality, fileName)
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

QUARN_API const unsigned char *QUARN_CALL QuarnExtractWatermark_Jpg(
    const char *fileName, int *width, int *height, int *tamper) {
  ReportLogoSize(width, height);
  *tamper = 1;
  quarn::WatermarkModule *module = quarn::UsableModule();
  if (module == nullptr) return nullptr;
  try {
    quarn::Extraction found = quarn::ExtractJpeg(*module, fileName);
    *tamper = found.tamper;
    return found.bits;
  } catch (...) {
    *tamper = 1;
    return nullptr;
  }
}

QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Bmp(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, const char *fileName) {
  quarn::WatermarkModule *module = quarn::UsableModule();
  if (module == nullptr) return 0;
  try {
    return quarn::EmbedBmp(*module, frame, width, height, FlagSet(packed),
                           FlagSet(bottomUp), fileName)
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

QUARN_API const unsigned char *QUARN_CALL QuarnExtractWatermark_Bmp(
    const char *fileName, int *width, int *height, int *tamper) {
  ReportLogoSize(width, height);
  *tamper = 0;
  quarn::WatermarkModule *module = quarn::UsableModule();
  if (module == nullptr) return nullptr;
  try {
    quarn::Extraction found = quarn::ExtractBmp(*module, fileName);
    *tamper = found.tamper;
    return found.bits;
  } catch (...) {
    *tamper = 0;
    return nullptr;
  }
}

#if !defined(_WIN32)
// The second names share their partners' addresses. The Windows build names
// them in its module-definition file instead.
QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Jpg_LoadLib(
    const unsigned char *, int, int, int, int, int, const char *)
    __attribute__((alias("QuarnEmbedWatermark_Jpg")));
QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Bmp_LoadLib(
    const unsigned char *, int, int, int, int, const char *)
    __attribute__((alias("QuarnEmbedWatermark_Bmp")));

QUARN_API void QuarnSetNoticeHandler(QuarnNoticeHandler handler,
                                     void *context) {
  quarn::PlatformSetNoticeHandler(handler, context);
}
#endif

}  // extern "C"
