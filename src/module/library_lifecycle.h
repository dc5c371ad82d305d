// The library's own module: started when the library is loaded, stopped
// when it is unloaded. The platform's load hooks call these.
#pragma once

#include "module/watermark_module.h"

namespace quarn {

// Starts the module with Logo.bmp from the library's folder and seeds the
// loading thread's generator. False when the library must not be used.
bool LibraryAttach();
void LibraryDetach();

// The started module, or null when start-up failed: every exported call
// then fails at once.
WatermarkModule *UsableModule();

}  // namespace quarn
