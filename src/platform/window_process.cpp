/*
 * Looks up the atom of _NET_WM_PID without creating it, then reads one 32-bit item of that
 * property from the window. No display, atom, window or property gives 0.
 */
#include "platform/window_process.h"

#include <cstring>

#include "platform/window_internal.h"

namespace platform {

std::uint32_t GetWindowProcessId(HWND window) {
  window_x11::Use c;
  if (!c || window == 0) return 0;
  constexpr const char* kName = "_NET_WM_PID";
  window_x11::Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c->xcb, xcb_intern_atom(c->xcb, 1, static_cast<std::uint16_t>(std::strlen(kName)), kName),
      nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return 0;
  const std::vector<std::uint32_t> pid = window_x11::Cardinals(window_x11::TakeProperty(
      *c, window_x11::AskProperty(*c, window, atom->atom, XCB_ATOM_CARDINAL, 1)));
  return pid.empty() ? 0 : pid[0];
}

}  // namespace platform
