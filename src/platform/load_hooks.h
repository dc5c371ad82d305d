// What the platform's load hooks run when the library is loaded and
// unloaded (posix_load_hooks.cpp, win32_load_hooks.cpp). The library's top
// defines them (api/library_lifecycle.cpp): the platform knows only when.
#pragma once

namespace quarn {

// Starts the library; false when it must not be used.
bool LibraryAttach();
void LibraryDetach();

// After a failed LibraryAttach, one line that says why, naming the logo it
// tried; empty before.
const char *LibraryAttachFailure();

}  // namespace quarn
