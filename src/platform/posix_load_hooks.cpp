// Start-up and shut-down of the shared library on POSIX systems. A load
// cannot be refused here, so a failed start-up leaves the library unusable
// instead (see UsableModule).
#include "platform/load_hooks.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { quarn::LibraryAttach(); }

__attribute__((destructor)) void OnLibraryUnload() { quarn::LibraryDetach(); }

}  // namespace
