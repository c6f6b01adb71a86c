// The shared connection of the window calls. An X server has some 256
// client slots, so every thread of the process shares one connection
// (Xlib and xcb are thread-safe); one lost with its server is replaced by
// a new one as soon as no thread uses it any more.
#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "platform/window_internal.h"
#include "platform/x11_internal.h"

namespace platform::window_x11 {
namespace {

// Package threads may still be in a call at exit: never destroyed.
std::mutex& connections_lock = *new std::mutex;
// Guarded by connections_lock, as are the users and retired fields of a Connection. Null before
// the first use and after a failed Open, so that the next Use tries to connect again.
Connection* current = nullptr;

constexpr std::chrono::milliseconds kWaitLimit{1000};

// Only sets a flag: other threads may be in the middle of a call on this connection, so closing it
// is left to Use, once it has no users.
void NoteLost(Display*, void* connection) {
  static_cast<Connection*>(connection)->lost = true;
}

void InternAtoms(Connection& c) {
  // The order must be that of the fields of Atoms, because replies are stored by position. The
  // static_assert only compares sizes (16 names, 16 atoms), so two swapped names would still
  // compile and mix up the atoms.
  static constexpr const char* kNames[] = {
      "UTF8_STRING", "COMPOUND_TEXT", "_NET_WM_NAME", "WM_STATE", "_NET_CLIENT_LIST",
      "_NET_CLIENT_LIST_STACKING", "_NET_SUPPORTING_WM_CHECK", "_NET_FRAME_EXTENTS",
      "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_VERT",
      "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_ACTIVE_WINDOW", "_NET_MOVERESIZE_WINDOW",
      "WM_CHANGE_STATE", "_KORVAN_RESTORE"};
  constexpr std::size_t kCount = std::size(kNames);
  static_assert(sizeof(Atoms) == kCount * sizeof(xcb_atom_t));
  xcb_intern_atom_cookie_t cookies[kCount];
  // All requests go out before the first reply is read, so the names share one round trip.
  for (std::size_t i = 0; i < kCount; ++i)
    cookies[i] = xcb_intern_atom(c.xcb, 0, static_cast<std::uint16_t>(std::strlen(kNames[i])),
                                 kNames[i]);
  xcb_atom_t* atoms = reinterpret_cast<xcb_atom_t*>(&c.atoms);
  for (std::size_t i = 0; i < kCount; ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c.xcb, cookies[i], nullptr));
    atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
}

Connection* Open() {
  auto* c = new Connection;
  c->display = x11::OpenOwnDisplay(NoteLost, c);
  if (c->display == nullptr) {
    delete c;
    return nullptr;
  }
  c->xcb = XGetXCBConnection(c->display);
  // Events are read with xcb; Xlib must not queue them away.
  XSetEventQueueOwner(c->display, XCBOwnsEventQueue);
  c->root = static_cast<xcb_window_t>(DefaultRootWindow(c->display));
  InternAtoms(*c);
  return c;
}

bool IsLost(Connection& c) { return c.lost || xcb_connection_has_error(c.xcb) != 0; }

void Close(Connection* c) {
  x11::CloseOwnDisplay(c->display, IsLost(*c));
  delete c;
}

}  // namespace

Use::Use() : connection_(nullptr) {
  std::lock_guard hold(connections_lock);
  // A lost connection that still has users is only marked retired and taken out of `current`; the
  // last ~Use closes it while new calls already work on a fresh one. Opening under the lock keeps
  // two threads from both connecting.
  if (current != nullptr && IsLost(*current)) {
    current->retired = true;
    if (current->users == 0) Close(current);
    current = nullptr;
  }
  if (current == nullptr) current = Open();
  connection_ = current;
  if (connection_ != nullptr) ++connection_->users;
}

Use::~Use() {
  if (connection_ == nullptr) return;
  // Errors of requests sent without a reply arrive as events: drop them,
  // unless a wait of another thread is reading events.
  if (connection_->events.try_lock()) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->xcb)) free(event);
    connection_->events.unlock();
  }
  // The count goes down only after the drain above, because it is what keeps another thread from
  // closing the connection meanwhile.
  std::lock_guard hold(connections_lock);
  if (--connection_->users == 0 && connection_->retired) Close(connection_);
}

xcb_get_property_cookie_t AskProperty(Connection& c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t longs) {
  return xcb_get_property(c.xcb, 0, window, property, type, 0, longs);
}

// Empty when the request failed, for instance because the window is gone. A window that merely
// lacks the property gives a reply of type None; Texts relies on that difference.
Reply<xcb_get_property_reply_t> TakeProperty(Connection& c, xcb_get_property_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c.xcb, cookie, &error));
  free(error);
  return reply;
}

std::vector<std::uint32_t> Cardinals(const Reply<xcb_get_property_reply_t>& reply) {
  if (!reply || reply->format != 32) return {};
  const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.value));
  // The value length is in bytes: four frame extents are 16 bytes, hence 4 items. A property of
  // another type than the one asked for comes without a value and gives an empty list.
  return {items, items + xcb_get_property_value_length(reply.value) / 4};
}

std::string PropertyBytes(const Reply<xcb_get_property_reply_t>& reply) {
  if (!reply || reply->format != 8) return {};
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.value));
  return {bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.value))};
}

xcb_window_t WindowManagerCheck(Connection& c, const Reply<xcb_get_property_reply_t>& root_check) {
  const std::vector<std::uint32_t> named = Cardinals(root_check);
  if (named.empty() || named[0] == 0) return 0;
  const std::vector<std::uint32_t> own = Cardinals(TakeProperty(
      c, AskProperty(c, named[0], c.atoms.net_supporting_wm_check, XCB_ATOM_WINDOW, 1)));
  return !own.empty() && own[0] == named[0] ? named[0] : 0;
}

bool HasWindowManager(Connection& c) {
  return WindowManagerCheck(c, TakeProperty(c, AskProperty(c, c.root,
                                                           c.atoms.net_supporting_wm_check,
                                                           XCB_ATOM_WINDOW, 1))) != 0;
}

// The server carries out a client's requests in order, so a reply to this one proves the earlier
// ones done. The focus itself is not used.
void Sync(Connection& c) { free(xcb_get_input_focus_reply(c.xcb, xcb_get_input_focus(c.xcb), nullptr)); }

ScreenSize QueryScreen(Connection& c) {
  Reply<xcb_get_geometry_reply_t> root(
      xcb_get_geometry_reply(c.xcb, xcb_get_geometry(c.xcb, c.root), nullptr));
  if (!root) return {};
  return {root->width, root->height};
}

void SendToRoot(Connection& c, xcb_window_t window, xcb_atom_t type,
                std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  std::memcpy(message.data.data32, data.data(), sizeof(message.data.data32));
  xcb_send_event(c.xcb, 0, c.root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
}

namespace {

// The event mask belongs to the X client, and all threads here are one client, so `events` must be
// held. For the root itself the first request already covers property changes; a second would
// overwrite its mask.
void SelectEvents(Connection& c, xcb_window_t window, bool on) {
  const std::uint32_t window_mask =
      on ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
               XCB_EVENT_MASK_FOCUS_CHANGE
         : 0;
  const std::uint32_t root_mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : 0;
  xcb_change_window_attributes(c.xcb, window, XCB_CW_EVENT_MASK, &window_mask);
  if (window != c.root) xcb_change_window_attributes(c.xcb, c.root, XCB_CW_EVENT_MASK, &root_mask);
}

// Waits for any event until the deadline; false when none came.
bool NextEvent(Connection& c, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(c.xcb)) {
      free(event);
      return true;
    }
    if (IsLost(c)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{xcb_get_file_descriptor(c.xcb), POLLIN, 0};
    // `left` is cut to whole milliseconds, so one is added to keep poll from waking just short of
    // the deadline: 12.7 ms left becomes 12 and waits 13.
    poll(&wait, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace

bool SendAndWait(Connection& c, xcb_window_t window, const std::function<void()>& send,
                 const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  std::unique_lock events(c.events, std::defer_lock);
  // One deadline covers both the wait for the lock and the wait for events. If another thread
  // holds the lock all that time, the request is still sent, but its result is tested just once.
  if (!events.try_lock_until(deadline)) {
    send();
    return done();
  }
  SelectEvents(c, window, true);
  send();
  xcb_flush(c.xcb);
  bool reached = done();
  while (!reached && NextEvent(c, deadline)) reached = done();
  SelectEvents(c, window, false);
  // After this round trip every event caused before the deselection has arrived, so the loop below
  // leaves none of them for the next wait.
  Sync(c);
  while (xcb_generic_event_t* event = xcb_poll_for_event(c.xcb)) free(event);
  return reached;
}

}  // namespace platform::window_x11
