// The steps of a safe write on Windows, shared by the still's write
// (win32_platform.cpp) and the pair of a still and its sidecar
// (win32_still_pair_write.cpp). Each returns 0 or the system's code for the
// step that failed; a failure the test seam makes is reported as a write
// fault.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace quarn {

DWORD WriteAll(HANDLE handle, const WriteChunk *chunks, size_t count);

// A close can report a write that failed late, as on a full or remote disk.
DWORD CloseChecked(HANDLE handle);

// The bytes are on the disk before the file takes its name, and a
// write-back error is reported.
DWORD FlushChecked(HANDLE handle);

// A new file for writing beside target, under a name that no other writer
// uses at the same time (target's name and a hidden suffix), in temporary.
DWORD CreateTemporaryFor(const std::string &target, std::string &temporary, HANDLE &handle);

}  // namespace quarn
