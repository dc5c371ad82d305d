// The exported C functions. They unpack their arguments, hand them to the
// engine with the library's module and turn its answer into the exported
// result. No exception leaves them, and each runs under the module lock.
#include "QuarnWatermark.h"

#include <atomic>

#include "api/library_lifecycle.h"
#include "api/module_lock.h"
#include "platform/platform.h"
#include "platform/worker_threads.h"
#include "bmp/bmp_extract.h"
#include "jpeg/jpeg_extract.h"
#include "seal/claim_signer.h"
#include "seal/manifest_check.h"
#include "seal/seal_keys.h"
#include "still/bmp_still_save.h"
#include "still/jpeg_still_save.h"
#include "tamper/tamper_map.h"
#include "verdict/still_verdict.h"

namespace {

// A flag fills a 4-byte argument slot of which only the lowest byte counts.
inline bool FlagSet(int flag) { return (flag & 0xFF) != 0; }

// The embedders' rule: 1 only when a started module wrote the file.
template <typename Save>
unsigned char SaveResult(Save save) {
  try {
    quarn::ModuleCall call;
    quarn::WatermarkModule *module = quarn::UsableModule();
    if (!call.entered() || module == nullptr) return 0;
    return save(*module).status == quarn::EmbedStatus::Saved ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The extractors' rule: the logo's size always; on any failure no bits and
// the format's failure tamper value.
template <typename Check>
const unsigned char *CheckResult(int *width, int *height, int *tamper,
                                 int failureTamper, Check check) {
  *width = quarn::kLogoSide;
  *height = quarn::kLogoSide;
  *tamper = failureTamper;
  try {
    quarn::ModuleCall call;
    quarn::WatermarkModule *module = quarn::UsableModule();
    if (!call.entered() || module == nullptr) return nullptr;
    const quarn::Extraction found = check(*module);
    *tamper = found.tamper;
    return found.bits;
  } catch (...) {
    *tamper = failureTamper;
    return nullptr;
  }
}

// The setters' rule: 1 only when a started module took the setting.
template <typename Set>
int SetResult(Set set) {
  try {
    quarn::ModuleCall call;
    quarn::WatermarkModule *module = quarn::UsableModule();
    if (!call.entered() || module == nullptr) return 0;
    return set(*module) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The verdict's rule: the caller's structure, as far as it reaches, always
// holds a verdict, an error one when no started module could judge.
template <typename Judge>
int VerdictResult(QuarnVerdict *out, Judge judge) {
  if (!quarn::VerdictRoomUsable(out)) return 0;
  QuarnVerdict verdict;
  try {
    quarn::ModuleCall call;
    quarn::WatermarkModule *module = quarn::UsableModule();
    if (!call.entered()) {
      quarn::StartVerdict(verdict, QUARN_REASON_NESTED_CALL);
    } else if (module == nullptr) {
      quarn::StartVerdict(verdict, QUARN_REASON_LIBRARY_UNUSABLE);
    } else {
      judge(*module, verdict);
    }
  } catch (...) {
    quarn::StartVerdict(verdict, QUARN_REASON_OUT_OF_MEMORY);
  }
  quarn::HandOverVerdict(verdict, *out);
  return 1;
}

// The host's notice handler, called in its own convention from the
// platform's, which is the compiler's.
std::atomic<QuarnNoticeHandler> gHostNoticeHandler{nullptr};

void PassNoticeToHost(const char *caption, const char *text, void *context) {
  const QuarnNoticeHandler handler = gHostNoticeHandler.load();
  if (handler != nullptr) handler(caption, text, context);
}

}  // namespace

extern "C" {

QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Jpg(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, int quality, const char *fileName) {
  return SaveResult([&](quarn::WatermarkModule &module) {
    return quarn::EmbedJpeg(
        module, frame,
        quarn::LayoutFromExportFlags(quarn::StillFormat::Jpeg, width, height,
                                     FlagSet(packed), FlagSet(bottomUp)),
        quality, fileName);
  });
}

QUARN_API const unsigned char *QUARN_CALL QuarnExtractWatermark_Jpg(
    const char *fileName, int *width, int *height, int *tamper) {
  return CheckResult(width, height, tamper, quarn::kJpegFailureTamper,
                     [&](quarn::WatermarkModule &module) {
                       return quarn::ExtractJpeg(module, fileName);
                     });
}

QUARN_API unsigned char QUARN_CALL QuarnEmbedWatermark_Bmp(
    const unsigned char *frame, int width, int height, int packed,
    int bottomUp, const char *fileName) {
  return SaveResult([&](quarn::WatermarkModule &module) {
    return quarn::EmbedBmp(
        module, frame,
        quarn::LayoutFromExportFlags(quarn::StillFormat::Bmp, width, height,
                                     FlagSet(packed), FlagSet(bottomUp)),
        fileName);
  });
}

QUARN_API const unsigned char *QUARN_CALL QuarnExtractWatermark_Bmp(
    const char *fileName, int *width, int *height, int *tamper) {
  return CheckResult(width, height, tamper, quarn::kBmpFailureTamper,
                     [&](quarn::WatermarkModule &module) {
                       return quarn::ExtractBmp(module, fileName);
                     });
}

QUARN_API int QUARN_CALL QuarnSetSealKey(const unsigned char *seed,
                                        int length) {
  return SetResult([&](quarn::WatermarkModule &module) {
    return quarn::SetSealKey(module.Seal, seed, length);
  });
}

QUARN_API int QUARN_CALL QuarnSetTrustedKeys(const unsigned char *publicKeys,
                                            int count) {
  return SetResult([&](quarn::WatermarkModule &module) {
    return quarn::SetTrustedKeys(module.Seal, publicKeys, count);
  });
}

QUARN_API int QUARN_CALL QuarnSetSigner(const char *chainPem,
                                       const char *keyPem) {
  return SetResult([&](quarn::WatermarkModule &module) {
    return quarn::SetClaimSigner(module.Seal.signer, chainPem, keyPem).refusal ==
           quarn::SignerRefusal::None;
  });
}

QUARN_API int QUARN_CALL QuarnSetTrustAnchors(const char *rootsPem) {
  return SetResult([&](quarn::WatermarkModule &module) {
    return quarn::SetTrustAnchors(module.Seal.anchors, rootsPem);
  });
}

QUARN_API int QUARN_CALL QuarnSetThreads(int n) {
  return SetResult([&](quarn::WatermarkModule &) { return quarn::SetWorkerThreads(n); });
}

QUARN_API int QUARN_CALL QuarnVerifyStill(const char *fileName,
                                          QuarnVerdict *out) {
  return VerdictResult(out, [&](quarn::WatermarkModule &module, QuarnVerdict &verdict) {
    quarn::VerifyStill(module, fileName, verdict);
  });
}

QUARN_API int QUARN_CALL QuarnMapStill(const char *fileName,
                                       QuarnVerdict *verdict,
                                       QuarnTamperMap *map) {
  if (!quarn::TamperRoomUsable(map)) return 0;
  // Handed over under the lock, from the module's grid; a call that never
  // reaches the module hands over no map.
  bool handed = false;
  const int filled = VerdictResult(verdict, [&](quarn::WatermarkModule &module, QuarnVerdict &found) {
    quarn::VerifyStill(module, fileName, found, &module.MapGrid);
    quarn::HandOverTamperMap(module.MapGrid.map, *map);
    handed = true;
  });
  if (filled == 1 && !handed) quarn::HandOverTamperMap(quarn::TamperMap{}, *map);
  return filled;
}

QUARN_API void QUARN_CALL QuarnSetNoticeHandler(QuarnNoticeHandler handler,
                                                void *context) {
  try {
    // Also from inside the handler: replacing it needs no module.
    quarn::ModuleCall call;
    gHostNoticeHandler.store(handler);
    quarn::PlatformSetNoticeHandler(handler != nullptr ? PassNoticeToHost : nullptr, context);
  } catch (...) {
  }
}

}  // extern "C"
