#pragma once
// The shared X connection of the window calls, and the requests they share.
// All requests go through xcb on the Xlib connection: a failing request's
// error comes back with its reply, never through an error handler.
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::window_x11 {

struct Atoms {
  xcb_atom_t utf8_string, compound_text, net_wm_name, wm_state, net_client_list,
      net_client_list_stacking, net_supporting_wm_check, net_frame_extents, net_wm_state,
      net_wm_state_hidden, net_wm_state_maximized_vert, net_wm_state_maximized_horz,
      net_active_window, net_moveresize_window, wm_change_state, korvan_restore;
};

struct Connection {
  Display* display = nullptr;
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
  Atoms atoms{};
  std::atomic<bool> lost{false};
  int users = 0;          // under the connections' lock
  bool retired = false;   // lost: closed when its last user leaves
  // Held by a thread that waits for events, so that two waits do not take
  // each other's events.
  std::timed_mutex events;
};

// The shared connection for one call: opened on first use, replaced when
// lost once no thread uses it any more. False when there is no display.
class Use {
 public:
  Use();
  ~Use();
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  explicit operator bool() const { return connection_ != nullptr; }
  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_; }

 private:
  Connection* connection_;
};

// A reply of xcb, freed with it; empty for an error or a lost connection.
template <typename T>
struct Reply {
  T* value = nullptr;
  Reply() = default;
  explicit Reply(T* reply) : value(reply) {}
  Reply(Reply&& other) noexcept : value(other.value) { other.value = nullptr; }
  Reply& operator=(Reply&& other) noexcept {
    std::swap(value, other.value);
    return *this;
  }
  ~Reply() { free(value); }
  T* operator->() const { return value; }
  explicit operator bool() const { return value != nullptr; }
};

// Longs asked for a property that is read whole.
inline constexpr std::uint32_t kWholeProperty = 0x3FFFFFFF;

xcb_get_property_cookie_t AskProperty(Connection& c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t longs);
Reply<xcb_get_property_reply_t> TakeProperty(Connection& c, xcb_get_property_cookie_t cookie);
// The 32-bit items of a property reply; empty when it has none.
std::vector<std::uint32_t> Cardinals(const Reply<xcb_get_property_reply_t>& reply);
std::string PropertyBytes(const Reply<xcb_get_property_reply_t>& reply);

// Whether a window manager runs, by the EWMH rule: the root names a check
// window that exists and names itself (stale properties stay behind after
// a window manager exits).
bool HasWindowManager(Connection& c);
// The window the root's _NET_SUPPORTING_WM_CHECK names, 0 when stale.
xcb_window_t WindowManagerCheck(Connection& c, const Reply<xcb_get_property_reply_t>& root_check);

// A round trip: everything sent before has been carried out.
void Sync(Connection& c);

// The screen's current size, from the root's geometry (it follows RandR).
struct ScreenSize {
  std::int32_t width = 0, height = 0;
};
ScreenSize QueryScreen(Connection& c);

// The window's state in the terms of the package.
struct WindowState {
  bool exists = false;
  bool has_wm = false;
  bool managed = false;     // the window manager manages it (WM_STATE normal or iconic)
  bool mapped = false;
  bool iconic = false;      // WM_STATE Iconic
  bool hidden = false;      // withdrawn: unmapped and not iconic
  bool minimized = false;
  bool maximized = false;
  bool override_redirect = false;
  std::uint8_t wm_state = 0;
  // Outer rectangle on the screen, origin top left.
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t border = 0;
  // Where the parent's inside is on the screen: X places a window there.
  std::int32_t parent_x = 0, parent_y = 0;
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;  // frame extents
  std::vector<xcb_atom_t> net_states;
  ScreenSize screen;  // read with the state, in the same round trip
};
WindowState QueryState(Connection& c, xcb_window_t window);

// Sends a request to the window manager and waits, at most a second, until
// `done` holds, testing it again after each event. Events of `window` and
// the root are selected only for the wait, before `send` runs, and drained
// after it.
bool SendAndWait(Connection& c, xcb_window_t window, const std::function<void()>& send,
                 const std::function<bool()>& done);

// The top-level client window holding `window`; 0 for the root or none.
xcb_window_t TopLevelOf(Connection& c, xcb_window_t window);
// The desktop's children as TopLevelWindows lists them.
std::vector<xcb_window_t> TopLevels(Connection& c);
std::vector<xcb_window_t> ChildrenFrontFirst(Connection& c, xcb_window_t parent);
// Texts cut at `limit` bytes, fetched together; nullopt for a window that
// is not one.
std::vector<std::optional<std::string>> Texts(Connection& c, const std::vector<xcb_window_t>& windows,
                                              std::size_t limit);

// A client message to the root, as EWMH and ICCCM ask window managers.
void SendToRoot(Connection& c, xcb_window_t window, xcb_atom_t type,
                std::array<std::uint32_t, 5> data);

}  // namespace platform::window_x11
