// Win32Error: the Win32 error codes mapped once to Status, with the path as context.
#pragma once

#include <string>

#include "platform/Status.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

// The failure of a Win32 call on `context` (a path, or an operation and its path) with the
// system's error code `error`.
Status Win32Error(const std::string& context, DWORD error);

// Win32Error with the calling thread's GetLastError().
Status LastWin32Error(const std::string& context);

}  // namespace Pellix
