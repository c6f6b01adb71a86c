// Positions and show states. With a window manager every change is an
// EWMH or ICCCM request to it, confirmed by waiting (at most a second) for
// what is still missing; without one the layer carries the change out
// itself, and a round trip confirms it. A change already in effect sends
// nothing: a same-place move or a mapped window's map produce no event.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/window.h"
#include "platform/window_internal.h"

namespace platform::window_x11 {
namespace {

// These numbers go over the wire as ICCCM and EWMH define them, so they have to match what window
// managers read and cannot be renumbered.
constexpr std::uint32_t kIconicState = 3;
constexpr std::uint32_t kNetWmStateRemove = 0;
constexpr std::uint32_t kNetWmStateAdd = 1;
// EWMH's source indication for pagers and similar tools that act for the user; 1 would mean an
// ordinary application.
constexpr std::uint32_t kSourcePager = 2;
constexpr std::uint32_t kGravityNorthWest = 1;

// An outer rectangle on the screen, origin top left.
struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The client sizes WM_NORMAL_HINTS allow, which a window manager enforces.
struct SizeHints {
  // The defaults restrict nothing: sizes from 1 up, and a step of 1, which makes the comparison in
  // Reached an exact one.
  std::int32_t step_width = 1, step_height = 1;
  std::int32_t min_width = 1, min_height = 1;
  std::int32_t max_width = INT32_MAX, max_height = INT32_MAX;
};

// Reads the property as 32-bit words: word 0 holds the flags, words 5 to 10 the minimum, maximum
// and increment pairs. A pair counts only if its flag is set; otherwise the defaults stay.
SizeHints QuerySizeHints(Connection& c, xcb_window_t window) {
  constexpr std::uint32_t kMinSize = 1u << 4, kMaxSize = 1u << 5, kResizeIncrements = 1u << 6;
  const std::vector<std::uint32_t> hints = Cardinals(TakeProperty(
      c, AskProperty(c, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18)));
  SizeHints allowed;
  // Word 10 is the last one read, so a missing or shorter property means no limits at all.
  if (hints.size() < 11) return allowed;
  auto value = [&](std::size_t i) {
    // Raises zero, and anything that turns negative as a signed number, to 1, so that a step or
    // limit is never below 1.
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(hints[i]));
  };
  if (hints[0] & kMinSize) allowed.min_width = value(5), allowed.min_height = value(6);
  if (hints[0] & kMaxSize) allowed.max_width = value(7), allowed.max_height = value(8);
  if (hints[0] & kResizeIncrements) allowed.step_width = value(9), allowed.step_height = value(10);
  // std::clamp in Reached is undefined when the lower bound exceeds the upper, so a maximum below
  // the minimum is lifted to it.
  allowed.max_width = std::max(allowed.max_width, allowed.min_width);
  allowed.max_height = std::max(allowed.max_height, allowed.min_height);
  return allowed;
}

Rect OuterRect(const WindowState& state) { return {state.x, state.y, state.width, state.height}; }

// The client size that gives an outer size, never below 1.
std::pair<std::int32_t, std::int32_t> ClientSize(const WindowState& state, const Rect& outer) {
  // An outer width of 800 with 4 pixels of frame on each side and no border gives a client width
  // of 792.
  return {std::max(1, outer.width - state.left - state.right - 2 * state.border),
          std::max(1, outer.height - state.top - state.bottom - 2 * state.border)};
}

// Whether the window's outer rectangle is the one asked for, its size
// within one size step of the nearest its hints allow.
bool Reached(const WindowState& now, const Rect& target, const SizeHints& allowed) {
  // The widths and heights in WindowState include frame and border, so both the target and the
  // current size have these taken off before they are compared as client sizes.
  const std::int32_t frame_width = now.left + now.right + 2 * now.border;
  const std::int32_t frame_height = now.top + now.bottom + 2 * now.border;
  // The hints are applied to the wish first: a window manager that holds the window at its minimum
  // has still done all it can, and waiting longer would not help.
  const std::int32_t width =
      std::clamp(target.width - frame_width, allowed.min_width, allowed.max_width);
  const std::int32_t height =
      std::clamp(target.height - frame_height, allowed.min_height, allowed.max_height);
  // Position must match exactly. For the size, a wanted client width of 792 with a step of 10
  // accepts 783 to 801; with a step of 1 only 792 passes.
  return now.exists && now.x == target.x && now.y == target.y &&
         std::abs(now.width - frame_width - width) < allowed.step_width &&
         std::abs(now.height - frame_height - height) < allowed.step_height;
}

// Takes the position relative to the window's parent and the client size, without border, as a
// core X configure request does. The casts keep negative coordinates intact as two's complement.
void Configure(Connection& c, xcb_window_t window, std::int32_t x, std::int32_t y,
               std::int32_t width, std::int32_t height) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height)};
  xcb_configure_window(c.xcb, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
}

bool SameExtents(const WindowState& a, const WindowState& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

// Moves and sizes the window so that its outer rectangle is `target`. The
// client size follows from the decorations; should they change meanwhile
// (a window manager decorates a maximised window less), it is asked again.
bool Place(Connection& c, xcb_window_t window, const WindowState& state, const Rect& target) {
  // Without a window manager nothing enforces the hints, so the unrestricted defaults are used.
  const SizeHints allowed = state.has_wm ? QuerySizeHints(c, window) : SizeHints{};
  WindowState now = state;
  // A second round is worthwhile only if the decorations changed during the first. With 5 pixels
  // each side, a 1000 wide target asks for a client of 990; if the frame then vanishes, the window
  // is 990 wide and the next round asks for 1000.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (Reached(now, target, allowed)) return true;
    const auto [width, height] = ClientSize(now, target);
    if (!now.has_wm) {
      // The target is in screen coordinates, while X places a window relative to its parent, so
      // the parent's origin is subtracted.
      Configure(c, window, target.x - now.parent_x, target.y - now.parent_y, width, height);
      Sync(c);
      return true;
    }
    // The wait below overwrites `now` with every query; this copy keeps the state the request was
    // computed from, for the lambda and for the comparison of extents afterwards.
    const WindowState used = now;
    auto send = [&, width = width, height = height] {
      if (used.managed) {
        SendToRoot(c, window, c.atoms.net_moveresize_window,
                   {kGravityNorthWest | 0xF00u | (kSourcePager << 12),
                    static_cast<std::uint32_t>(target.x), static_cast<std::uint32_t>(target.y),
                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
      } else {
        // A window that is not managed yet is configured directly.
        Configure(c, window, target.x - used.parent_x, target.y - used.parent_y, width, height);
      }
    };
    if (SendAndWait(c, window, send, [&] {
          now = QueryState(c, window);
          return Reached(now, target, allowed);
        }))
      return true;
    // With the same extents the next round would compute the same client size and send the same
    // request, so it gives up here.
    if (SameExtents(now, used)) return false;
  }
  return false;
}

void SetWmState(Connection& c, xcb_window_t window, std::uint32_t state) {
  // The second word is the icon window, here none.
  const std::uint32_t value[] = {state, 0};
  xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, window, c.atoms.wm_state, c.atoms.wm_state, 32,
                      2, value);
}

// Replaces the whole list, so callers pass every state that should remain, not just the one that
// changes.
void SetNetStates(Connection& c, xcb_window_t window, const std::vector<xcb_atom_t>& states) {
  xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, window, c.atoms.net_wm_state, XCB_ATOM_ATOM,
                      32, static_cast<std::uint32_t>(states.size()), states.data());
}

// Both maximised atoms travel in one message, so the window manager changes the two directions
// together.
void SendNetState(Connection& c, xcb_window_t window, std::uint32_t action) {
  SendToRoot(c, window, c.atoms.net_wm_state,
             {action, c.atoms.net_wm_state_maximized_vert, c.atoms.net_wm_state_maximized_horz,
              kSourcePager, 0});
}

// Maps a hidden or iconic window; with a window manager, until it manages
// the window and shows it normally.
bool Show(Connection& c, xcb_window_t window, const WindowState& state) {
  if (state.mapped && !state.minimized && !state.iconic) return true;
  if (!state.has_wm) {
    xcb_map_window(c.xcb, window);
    // Without a window manager the iconic mark is the layer's own, set by Minimize, and has to go
    // once the window is mapped or it would still count as iconic.
    xcb_delete_property(c.xcb, window, c.atoms.wm_state);
    Sync(c);
    return true;
  }
  return SendAndWait(
      c, window, [&] { xcb_map_window(c.xcb, window); },
      [&] {
        const WindowState now = QueryState(c, window);
        // Being mapped is not enough: later EWMH requests rely on the window manager having taken
        // the window over.
        return now.managed && now.mapped && !now.minimized;
      });
}

// Withdraws the window as XWithdrawWindow does: unmapping an iconic window
// alone would leave it iconic.
bool Hide(Connection& c, xcb_window_t window, const WindowState& state) {
  // A hidden window that is still managed goes on, since the window manager has yet to let go of
  // it.
  if (state.hidden && !state.managed) return true;
  auto send = [&] {
    xcb_unmap_window(c.xcb, window);
    // ICCCM asks for this synthetic event on the root besides the real unmap: an iconic window is
    // already unmapped, so the real request alone would produce no event for the window manager to
    // see.
    xcb_unmap_notify_event_t unmap{};
    unmap.response_type = XCB_UNMAP_NOTIFY;
    unmap.event = c.root;
    unmap.window = window;
    xcb_send_event(c.xcb, 0, c.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&unmap));
  };
  if (!state.has_wm) {
    send();
    xcb_delete_property(c.xcb, window, c.atoms.wm_state);
    Sync(c);
    return true;
  }
  return SendAndWait(c, window, send, [&] {
    const WindowState now = QueryState(c, window);
    // A window destroyed during the wait counts as hidden.
    return !now.exists || (now.hidden && !now.managed);
  });
}

}  // namespace

// The restore words, from the property or else the current rectangle.
std::array<std::uint16_t, 4> RestoreWords(Connection& c, xcb_window_t window) {
  const std::vector<std::uint32_t> stored = Cardinals(TakeProperty(
      c, AskProperty(c, window, c.atoms.korvan_restore, XCB_ATOM_CARDINAL, 4)));
  // Only a complete set of four is used; anything else falls back to the rectangle the window has
  // now.
  if (stored.size() == 4)
    return {static_cast<std::uint16_t>(stored[0]), static_cast<std::uint16_t>(stored[1]),
            static_cast<std::uint16_t>(stored[2]), static_cast<std::uint16_t>(stored[3])};
  const WindowState state = QueryState(c, window);
  const std::int32_t screen = state.screen.height;
  return {static_cast<std::uint16_t>(state.x),
          static_cast<std::uint16_t>(screen - (state.y + state.height)),
          static_cast<std::uint16_t>(state.width), static_cast<std::uint16_t>(state.height)};
}

void StoreRestoreWords(Connection& c, xcb_window_t window, const std::array<std::uint16_t, 4>& words) {
  // Widened because a format 32 property takes 32-bit items; RestoreWords narrows them again.
  const std::uint32_t values[] = {words[0], words[1], words[2], words[3]};
  xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, window, c.atoms.korvan_restore,
                      XCB_ATOM_CARDINAL, 32, 4, values);
}

namespace {

// Keeps a normal window's rectangle before it is minimised or maximised.
void KeepRestoreRect(Connection& c, xcb_window_t window, const WindowState& state,
                     std::int32_t screen) {
  // A maximised window that is then minimised keeps the words saved before it was maximised, so
  // Restore still finds the normal rectangle.
  if (state.minimized || state.maximized || state.hidden) return;
  StoreRestoreWords(c, window,
                    {static_cast<std::uint16_t>(state.x),
                     static_cast<std::uint16_t>(screen - (state.y + state.height)),
                     static_cast<std::uint16_t>(state.width),
                     static_cast<std::uint16_t>(state.height)});
}

bool Minimize(Connection& c, xcb_window_t window, const WindowState& state, std::int32_t screen) {
  if (state.minimized) return true;
  KeepRestoreRect(c, window, state, screen);
  if (!state.has_wm) {
    xcb_unmap_window(c.xcb, window);
    // Records the iconic state that a window manager would otherwise set; Show and Hide delete it
    // again.
    SetWmState(c, window, kIconicState);
    Sync(c);
    return true;
  }
  // The iconify request goes to the window manager, which must manage the window first, so a
  // hidden one is mapped beforehand.
  if (state.hidden && !Show(c, window, state)) return false;
  return SendAndWait(
      c, window, [&] { SendToRoot(c, window, c.atoms.wm_change_state, {kIconicState, 0, 0, 0, 0}); },
      [&] { return QueryState(c, window).minimized; });
}

bool Maximize(Connection& c, xcb_window_t window, const WindowState& state, ScreenSize screen) {
  if (state.maximized && !state.minimized && !state.hidden) return true;
  // Has to come before Show and the state change, while `state` still describes the normal
  // rectangle.
  KeepRestoreRect(c, window, state, screen.height);
  if (!Show(c, window, state)) return false;
  if (!state.has_wm) {
    std::vector<xcb_atom_t> states = state.net_states;
    // If the window is already marked as maximised, only minimised or hidden, its atoms are in the
    // list and are not added twice.
    if (!state.maximized) {
      states.push_back(c.atoms.net_wm_state_maximized_vert);
      states.push_back(c.atoms.net_wm_state_maximized_horz);
    }
    SetNetStates(c, window, states);
    // Minus the parent's origin is the screen's top left corner in the parent's coordinates. The
    // border lies outside the client size, so a 1920 wide screen with a border of 1 gives a width
    // of 1918.
    Configure(c, window, -state.parent_x, -state.parent_y,
              std::max(1, screen.width - 2 * state.border),
              std::max(1, screen.height - 2 * state.border));
    Sync(c);
    return true;
  }
  return SendAndWait(
      c, window, [&] { SendNetState(c, window, kNetWmStateAdd); },
      [&] { return QueryState(c, window).maximized; });
}

bool Unmaximize(Connection& c, xcb_window_t window, const WindowState& state) {
  if (!state.maximized) return true;
  // Only the marks are taken off here, and the other states are kept; Restore then sets the size
  // through Place.
  if (!state.has_wm) {
    std::vector<xcb_atom_t> states = state.net_states;
    std::erase(states, c.atoms.net_wm_state_maximized_vert);
    std::erase(states, c.atoms.net_wm_state_maximized_horz);
    SetNetStates(c, window, states);
    return true;
  }
  // Done once the window manager has also given the window its new place
  // (and decorations), which it does after it changes the state.
  return SendAndWait(
      c, window, [&] { SendNetState(c, window, kNetWmStateRemove); },
      [&] {
        const WindowState now = QueryState(c, window);
        return !now.maximized && (now.x != state.x || now.y != state.y ||
                                  now.width != state.width || now.height != state.height ||
                                  !SameExtents(now, state));
      });
}

// Back to a normal window in its restore rectangle.
bool Restore(Connection& c, xcb_window_t window, const WindowState& state, std::int32_t screen) {
  // Read before anything changes: without a stored property the words come from the current
  // rectangle, which showing and unmaximising may alter.
  const std::array<std::uint16_t, 4> words = RestoreWords(c, window);
  if (!Show(c, window, state)) return false;
  // Queried anew because Show may have changed the state that Unmaximize compares against.
  if (!Unmaximize(c, window, QueryState(c, window))) return false;
  // Position words are read as signed, so 65526 is -10 again, while sizes stay unsigned. The y is
  // turned back into a top edge: on a 1080 high screen, y 380 and height 600 give 1080 - (380 +
  // 600) = 100.
  const Rect target{static_cast<std::int16_t>(words[0]),
                    screen - (static_cast<std::int16_t>(words[1]) + words[3]), words[2], words[3]};
  return Place(c, window, QueryState(c, window), target);
}

}  // namespace

}  // namespace platform::window_x11

namespace platform {

using window_x11::Use;

// The position is cleared first, so after a failure it holds no stale values. On success y is the
// distance from the bottom of the screen to the window's lower edge, and several state flags may
// be set together.
bool WinQueryWindowPos(HWND window, SWP* position) {
  *position = SWP{};
  Use c;
  if (!c || window == 0) return false;
  const window_x11::WindowState state = window_x11::QueryState(*c, window);
  if (!state.exists) return false;
  const std::int32_t screen = state.screen.height;
  position->hwnd = window;
  position->x = state.x;
  position->cx = state.width;
  position->cy = state.height;
  position->y = screen - (state.y + state.height);
  if (state.hidden) position->fl |= SWP_HIDE;
  if (state.minimized) position->fl |= SWP_MINIMIZE;
  if (state.maximized) position->fl |= SWP_MAXIMIZE;
  return true;
}

// The second window argument is ignored. Of hide, minimise, maximise and restore the first one set
// in that order is carried out alone, and any move, size or show flag beside it has no effect.
// Coordinates count upwards from the bottom of the screen.
bool WinSetWindowPos(HWND window, HWND, std::int32_t x, std::int32_t y, std::int32_t cx,
                     std::int32_t cy, std::uint32_t flags) {
  Use c;
  if (!c || window == 0) return false;
  window_x11::WindowState state = window_x11::QueryState(*c, window);
  if (!state.exists) return false;
  const window_x11::ScreenSize screen = state.screen;
  if (flags & SWP_HIDE) return window_x11::Hide(*c, window, state);
  if (flags & SWP_MINIMIZE) return window_x11::Minimize(*c, window, state, screen.height);
  if (flags & SWP_MAXIMIZE) return window_x11::Maximize(*c, window, state, screen);
  if (flags & SWP_RESTORE) return window_x11::Restore(*c, window, state, screen.height);
  if ((flags & SWP_SHOW) && state.hidden) {
    // The window manager places a window it takes over: the rectangle
    // is applied once it manages it.
    if (!window_x11::Show(*c, window, state)) return false;
    // Place works from the frame, parent and managed state, all of which may differ once the
    // window is shown.
    state = window_x11::QueryState(*c, window);
  }
  if ((flags & (SWP_MOVE | SWP_SIZE)) == 0) return true;
  // The top edge stays where it was asked for when a size below 1 (X has
  // no empty windows) is applied as 1.
  window_x11::Rect target = window_x11::OuterRect(state);
  // Deliberately not raised to 1 yet. With cy = 0 and y = 100 on a 1080 high screen the top edge
  // is 980, and the window is then made 1 high from there; raising it first would give 979.
  const std::int32_t height = (flags & SWP_SIZE) ? cy : state.height;
  if (flags & SWP_MOVE) {
    target.x = x;
    target.y = screen.height - (y + height);
  } else {
    // Sizing alone keeps the lower edge, the origin of these coordinates: a window at top 100 with
    // height 600 ends at 700, so a new height of 400 puts its top at 300.
    target.y = state.y + state.height - height;
  }
  if (flags & SWP_SIZE) {
    target.width = std::max(1, cx);
    target.height = std::max(1, cy);
  }
  return window_x11::Place(*c, window, state, target);
}

namespace {

// The words are two apart, so an index 4 above QWS_XRESTORE gives slot 2, the width. Callers must
// check IsRestoreWord first, as nothing here guards the array bounds.
std::size_t WordSlot(int index) { return static_cast<std::size_t>(index - QWS_XRESTORE) / 2; }

bool IsRestoreWord(int index) {
  return index >= QWS_XRESTORE && index <= QWS_CYRESTORE && index % 2 == 0;
}

}  // namespace

// Returns 0 on failure too, which a caller cannot tell from a stored 0.
std::uint16_t WinQueryWindowUShort(HWND window, int index) {
  Use c;
  if (!c || window == 0 || !IsRestoreWord(index)) return 0;
  return window_x11::RestoreWords(*c, window)[WordSlot(index)];
}

// Rewrites all four words to change one. If none were stored, the other three are taken from the
// current rectangle and become fixed in the property from then on.
bool WinSetWindowUShort(HWND window, int index, std::uint16_t value) {
  Use c;
  if (!c || window == 0 || !IsRestoreWord(index)) return false;
  std::array<std::uint16_t, 4> words = window_x11::RestoreWords(*c, window);
  words[WordSlot(index)] = value;
  window_x11::StoreRestoreWords(*c, window, words);
  return true;
}

// Replaces the four words at once without reading the old ones, so no fallback to the current
// rectangle gets mixed in.
bool WinSetRestoreWords(HWND window, const std::array<std::uint16_t, 4>& words) {
  Use c;
  if (!c || window == 0) return false;
  window_x11::StoreRestoreWords(*c, window, words);
  return true;
}

// Gives 0 for an unknown index as well as when there is no connection.
std::int32_t WinQuerySysValue(int index) {
  Use c;
  if (!c) return 0;
  const window_x11::ScreenSize screen = window_x11::QueryScreen(*c);
  if (index == SV_CXSCREEN) return screen.width;
  if (index == SV_CYSCREEN) return screen.height;
  return 0;
}

}  // namespace platform
