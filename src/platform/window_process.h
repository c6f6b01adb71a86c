#pragma once
// Which process a top-level window belongs to, as the client states it.
#include <cstdint>

#include "platform/window.h"

namespace platform {

// The window's _NET_WM_PID; 0 when it states none or is not a window.
std::uint32_t GetWindowProcessId(HWND window);

}  // namespace platform
