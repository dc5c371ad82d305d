// What the platform's load hooks run when the library is loaded and
// unloaded (posix_load_hooks.cpp, win32_load_hooks.cpp). The library's top
// defines them (api/library_lifecycle.cpp): the platform knows only when.
#pragma once

namespace quarn {

// Starts the library; false when it must not be used.
bool LibraryAttach();
void LibraryDetach();

}  // namespace quarn
