// The library's own module: started when the library is loaded, stopped
// when it is unloaded. LibraryAttach (platform/load_hooks.h) chooses the
// processor level of the fast paths, starts the module with Logo.bmp from
// the library's folder and seeds the loading thread's generator;
// LibraryDetach stops the module.
#pragma once

#include "module/watermark_module.h"
#include "platform/load_hooks.h"

namespace quarn {

// The started module, or null when start-up failed: every exported call
// then fails at once.
WatermarkModule *UsableModule();

}  // namespace quarn
