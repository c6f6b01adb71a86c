// The foreground window, the pointer, and setting a window's text.
#include <X11/Xutil.h>

#include "platform/window.h"
#include "platform/window_internal.h"

namespace platform::window_x11 {
namespace {

// The EWMH source indication in a _NET_ACTIVE_WINDOW request: 2 stands for a pager, 1 for a normal
// application.
constexpr std::uint32_t kSourcePager = 2;
// The focus value X calls PointerRoot: the keyboard follows the pointer, and no particular window
// holds the focus.
constexpr xcb_window_t kPointerRoot = 1;

xcb_window_t ActiveWindow(Connection& c) {
  const std::vector<std::uint32_t> active = Cardinals(TakeProperty(
      c, AskProperty(c, c.root, c.atoms.net_active_window, XCB_ATOM_WINDOW, 1)));
  return active.empty() ? 0 : active[0];
}

xcb_window_t ChildUnderPointer(Connection& c) {
  Reply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(c.xcb, xcb_query_pointer(c.xcb, c.root), nullptr));
  return pointer ? pointer->child : 0;
}

// Without a window manager: the top-level window holding the input focus.
xcb_window_t FocusedTopLevel(Connection& c) {
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(c.xcb, xcb_get_input_focus(c.xcb), nullptr));
  if (!focus || focus->focus == XCB_NONE || focus->focus == c.root) return 0;
  // The focus may sit on an inner window, such as a text field, so TopLevelOf climbs from it.
  // PointerRoot names no real window and is replaced by the root's child under the pointer.
  const xcb_window_t holder = focus->focus == kPointerRoot ? ChildUnderPointer(c) : focus->focus;
  return holder == 0 ? 0 : TopLevelOf(c, holder);
}

bool Activate(Connection& c, xcb_window_t window) {
  const xcb_window_t active = ActiveWindow(c);
  if (active == window) return true;
  // A window the manager does not manage, such as a withdrawn one, fails at once here instead of
  // using up the whole wait for an activation.
  if (!QueryState(c, window).managed) return false;
  return SendAndWait(
      c, window,
      [&] { SendToRoot(c, window, c.atoms.net_active_window, {kSourcePager, 0, active, 0, 0}); },
      [&] { return ActiveWindow(c) == window; });
}

bool FocusWithoutManager(Connection& c, xcb_window_t window) {
  if (FocusedTopLevel(c) == window) return true;
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c.xcb, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // The server refuses the focus to a window that is not viewable, for example an unmapped one;
  // the checked request brings that error back here. The focus is then read again, as another
  // client may have taken it.
  xcb_generic_error_t* error = xcb_request_check(
      c.xcb, xcb_set_input_focus_checked(c.xcb, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
  free(error);
  return error == nullptr && FocusedTopLevel(c) == window;
}

// Also tells in latin1_only whether every character fits Latin-1; the flag counts only when the
// result is true. Empty text passes with the flag set.
bool IsValidUtf8(std::string_view text, bool& latin1_only) {
  latin1_only = true;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0               ? 3
                               : lead >= 0xF0 && lead < 0xF5               ? 4
                                                                           : 0;
    // Length 0 stands for a byte that cannot lead: a stray continuation byte, C0, C1, or F5 and
    // above. The second test keeps the loop below from reading past the end of a sequence cut
    // short.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    // The leads C2 and C3 cover U+0080 to U+00FF: C3 A9 (U+00E9) keeps the flag, C4 80 (U+0100)
    // clears it.
    if (length > 2 || (length == 2 && lead > 0xC3)) latin1_only = false;
    i += length;
  }
  return true;
}

// Takes only text for which IsValidUtf8 returned true with latin1_only set, since it reads the
// byte after a lead without a check. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
std::string Utf8ToLatin1(std::string_view text) {
  std::string latin1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      latin1 += static_cast<char>(byte);
    } else {
      latin1 += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    }
  }
  return latin1;
}

// WM_NAME for older clients: Latin-1 where the text allows, else compound
// text; bytes that are not UTF-8 go as they are.
void SetLegacyName(Connection& c, xcb_window_t window, std::string_view text) {
  bool latin1_only = true;
  const bool utf8 = IsValidUtf8(text, latin1_only);
  if (!utf8 || latin1_only) {
    const std::string bytes = utf8 ? Utf8ToLatin1(text) : std::string(text);
    xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
    return;
  }
  // Xlib wants a mutable string that ends in NUL, which a string_view does not promise.
  std::string copy(text);
  char* list[] = {copy.data()};
  XTextProperty property{};
  // A negative result is a failure and leaves WM_NAME as it was. A positive one counts characters
  // that could not be converted; the property is still usable then.
  if (Xutf8TextListToTextProperty(c.display, list, 1, XStdICCTextStyle, &property) < Success)
    return;
  xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                      static_cast<xcb_atom_t>(property.encoding), 8,
                      static_cast<std::uint32_t>(property.nitems), property.value);
  XFree(property.value);
}

}  // namespace

}  // namespace platform::window_x11

namespace platform {

using window_x11::Use;

HWND GetForegroundWindow() {
  Use c;
  if (!c) return 0;
  return window_x11::HasWindowManager(*c) ? window_x11::ActiveWindow(*c)
                                          : window_x11::FocusedTopLevel(*c);
}

bool SetForegroundWindow(HWND window) {
  Use c;
  if (!c || window == 0) return false;
  const xcb_window_t top = window_x11::TopLevelOf(*c, window);
  if (top == 0) return false;
  return window_x11::HasWindowManager(*c) ? window_x11::Activate(*c, top)
                                          : window_x11::FocusWithoutManager(*c, top);
}

bool SetWindowText(HWND window, std::string_view text) {
  Use c;
  if (!c || window == 0) return false;
  // _NET_WM_NAME carries the bytes as given.
  xcb_generic_error_t* error = xcb_request_check(
      c->xcb, xcb_change_property_checked(c->xcb, XCB_PROP_MODE_REPLACE, window,
                                          c->atoms.net_wm_name, c->atoms.utf8_string, 8,
                                          static_cast<std::uint32_t>(text.size()), text.data()));
  // The checked request has proved that the window exists, so WM_NAME can follow unchecked and the
  // final Sync only makes sure that it has been carried out.
  free(error);
  if (error != nullptr) return false;
  window_x11::SetLegacyName(*c, window, text);
  window_x11::Sync(*c);
  return true;
}

HWND WindowFromPoint(std::int32_t x, std::int32_t y) {
  Use c;
  if (!c) return 0;
  const window_x11::ScreenSize screen = window_x11::QueryScreen(*c);
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
  xcb_window_t deepest = c->root;
  for (;;) {
    // Each step asks which child of `deepest` contains the point, for instance root, frame,
    // client, button. The source stays the root, so x and y never need converting. When a window
    // vanishes during the walk, the last one reached is the answer.
    window_x11::Reply<xcb_translate_coordinates_reply_t> step(xcb_translate_coordinates_reply(
        c->xcb,
        xcb_translate_coordinates(c->xcb, c->root, deepest, static_cast<std::int16_t>(x),
                                  static_cast<std::int16_t>(y)),
        nullptr));
    if (!step || step->child == XCB_NONE) return deepest;
    deepest = step->child;
  }
}

bool GetCursorPos(std::int32_t* x, std::int32_t* y) {
  Use c;
  if (!c) return false;
  window_x11::Reply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(c->xcb, xcb_query_pointer(c->xcb, c->root), nullptr));
  if (!pointer) return false;
  *x = pointer->root_x;
  *y = pointer->root_y;
  return true;
}

std::int32_t GetSystemMetrics(int index) {
  Use c;
  if (!c || index != SM_CYCAPTION || !window_x11::HasWindowManager(*c)) return 0;
  const xcb_window_t active = window_x11::ActiveWindow(*c);
  std::vector<xcb_window_t> windows = window_x11::TopLevels(*c);
  // The active window goes first so that its frame decides when it has one. It may occur again
  // further down, which does no harm because the first nonzero value wins.
  if (active != 0) windows.insert(windows.begin(), active);
  std::vector<xcb_get_property_cookie_t> cookies;
  for (const xcb_window_t window : windows)
    cookies.push_back(window_x11::AskProperty(*c, window, c->atoms.net_frame_extents,
                                              XCB_ATOM_CARDINAL, 4));
  std::int32_t top = 0;
  for (const auto cookie : cookies) {
    const std::vector<std::uint32_t> extents =
        window_x11::Cardinals(window_x11::TakeProperty(*c, cookie));
    // The extents are left, right, top, bottom, so {4, 4, 24, 4} gives 24. The loop runs on after
    // a hit, because a reply that is never taken would stay queued in the shared connection.
    if (top == 0 && extents.size() == 4) top = static_cast<std::int32_t>(extents[2]);
  }
  return top;
}

}  // namespace platform
