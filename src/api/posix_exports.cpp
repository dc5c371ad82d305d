// The export that only POSIX builds have: a host takes the notices, which
// Windows shows in a message box. The second embedding names are linker
// aliases of their partners on POSIX (src/CMakeLists.txt), and named in the
// module-definition file on Windows.
#include "QuarnWatermark.h"

#include "api/module_lock.h"
#include "platform/platform.h"

extern "C" {

QUARN_API void QuarnSetNoticeHandler(QuarnNoticeHandler handler,
                                     void *context) {
  try {
    // Also from inside the handler: replacing it needs no module.
    quarn::ModuleCall call;
    quarn::PlatformSetNoticeHandler(handler, context);
  } catch (...) {
  }
}

}  // extern "C"
