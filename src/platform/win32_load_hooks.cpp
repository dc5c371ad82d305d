// Start-up and shut-down of the DLL: DllMain runs them on process attach
// and detach, and a failed start-up refuses the load (LoadLibraryA fails).
#include "platform/load_hooks.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The loader may enter with a stack aligned to 4 bytes only; realign it
// before anything that assumes 16.
extern "C" __attribute__((force_align_arg_pointer)) BOOL WINAPI
DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // On FALSE the C runtime's entry calls DllMain again with
      // DLL_PROCESS_DETACH, which is the shut-down after a failed start-up
      // that a refused load needs.
      return quarn::LibraryAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      quarn::LibraryDetach();
      return TRUE;
    default:
      return TRUE;
  }
}
