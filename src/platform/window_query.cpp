// Reading windows: the top-level list, children, texts and states. Lists
// are read with all their requests sent before the first reply is read,
// so a listing costs a few round trips whatever the number of windows.
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/window.h"
#include "platform/window_internal.h"

namespace platform::window_x11 {
namespace {

// The values of the first item of WM_STATE as ICCCM defines them. A window without the property is
// treated like a withdrawn one.
constexpr std::uint32_t kWmStateWithdrawn = 0;
constexpr std::uint32_t kWmStateNormal = 1;
constexpr std::uint32_t kWmStateIconic = 3;

// Keeps the order of the server, which is bottom to top; callers that want the front window first
// reverse it. Empty when the window is gone.
std::vector<xcb_window_t> Children(const Reply<xcb_query_tree_reply_t>& tree) {
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.value);
  return {children, children + xcb_query_tree_children_length(tree.value)};
}

Reply<xcb_query_tree_reply_t> QueryTree(Connection& c, xcb_window_t window) {
  return Reply<xcb_query_tree_reply_t>(
      xcb_query_tree_reply(c.xcb, xcb_query_tree(c.xcb, window), nullptr));
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string text;
  text.reserve(latin1.size());
  for (const char byte : latin1) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x80) {
      text += byte;
    } else {
      // Codes from 0x80 up take two bytes: E9 gives C0 | 3 = C3 and 80 | 29 = A9.
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

std::string CompoundTextToUtf8(Connection& c, const std::string& bytes) {
  XTextProperty property{};
  // The property only borrows the bytes for the call, so nothing here may free its value. The cast
  // is needed because the Xlib structure holds a mutable pointer.
  property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  property.encoding = c.atoms.compound_text;
  property.format = 8;
  property.nitems = bytes.size();
  char** list = nullptr;
  int count = 0;
  // Only a negative result is an error, and the raw bytes are returned then. A positive one counts
  // characters that could not be converted, and the list is still good.
  if (Xutf8TextPropertyToTextList(c.display, &property, &list, &count) < Success || list == nullptr)
    return bytes;
  std::string text;
  // The property may hold several strings; they are joined without a separator.
  for (int i = 0; i < count; ++i) text += list[i];
  XFreeStringList(list);
  return text;
}

// WM_NAME in UTF-8, whatever its type.
std::string LegacyName(Connection& c, const Reply<xcb_get_property_reply_t>& name) {
  // Type None means that the window has no WM_NAME, which gives an empty text rather than a
  // failure.
  if (!name || name->type == XCB_ATOM_NONE) return {};
  const std::string bytes = PropertyBytes(name);
  if (name->type == XCB_ATOM_STRING) return Latin1ToUtf8(bytes);
  if (name->type == c.atoms.compound_text) return CompoundTextToUtf8(c, bytes);
  return bytes;
}

// Property lengths are asked for in units of 4 bytes, rounded up: a limit of 10 gives 13 / 4 = 3
// units, or 12 bytes. Very large limits, npos among them, take the first branch, so that limit + 3
// cannot wrap around.
std::uint32_t LongsFor(std::size_t limit) {
  return limit >= std::size_t{kWholeProperty} * 4 ? kWholeProperty
                                                  : static_cast<std::uint32_t>((limit + 3) / 4);
}

bool Contains(const std::vector<std::uint32_t>& items, std::uint32_t item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

// The result has one entry per window, in the same order, so callers can match them by index. A
// window with neither name yields an empty string; nullopt is kept for a request that failed.
std::vector<std::optional<std::string>> Texts(Connection& c, const std::vector<xcb_window_t>& windows,
                                              std::size_t limit) {
  // _NET_WM_NAME of all first; WM_NAME then only of the windows without it.
  const std::uint32_t longs = LongsFor(limit);
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (const xcb_window_t window : windows)
    cookies.push_back(AskProperty(c, window, c.atoms.net_wm_name, c.atoms.utf8_string, longs));
  std::vector<std::optional<std::string>> texts(windows.size());
  std::vector<std::pair<std::size_t, xcb_get_property_cookie_t>> legacy;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Reply<xcb_get_property_reply_t> net = TakeProperty(c, cookies[i]);
    if (!net) continue;  // not a window (any more)
    // A missing _NET_WM_NAME, or one of another type, falls back to WM_NAME. An empty one of the
    // right type counts as the text. The fallback requests are sent here and their replies taken
    // in the next loop, so they are batched too.
    if (net->type == c.atoms.utf8_string)
      texts[i] = PropertyBytes(net);
    else
      legacy.emplace_back(i, AskProperty(c, windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, longs));
  }
  for (const auto& [i, cookie] : legacy) {
    const Reply<xcb_get_property_reply_t> name = TakeProperty(c, cookie);
    if (name) texts[i] = LegacyName(c, name);
  }
  // The cut comes last because the bytes read can exceed the limit: the request is rounded up to 4
  // bytes, and Latin-1 characters from 0x80 up double in size when converted.
  for (std::optional<std::string>& text : texts)
    if (text && text->size() > limit) text->resize(limit);
  return texts;
}

std::vector<xcb_window_t> ChildrenFrontFirst(Connection& c, xcb_window_t parent) {
  std::vector<xcb_window_t> children = Children(QueryTree(c, parent));
  std::reverse(children.begin(), children.end());
  return children;
}

namespace {

// A child of the root with the requests under way for it. The two property cookies are valid only
// when `candidate` is set; IsWithdrawnClient then takes both replies.
struct RootChild {
  xcb_window_t window;
  xcb_get_window_attributes_cookie_t attributes;
  bool candidate = false;  // may be a withdrawn client
  xcb_get_property_cookie_t wm_class{}, wm_state{};
};

// Whether a root child that may be a withdrawn client is one: it has
// WM_CLASS and no WM_STATE (or WM_STATE Withdrawn).
bool IsWithdrawnClient(Connection& c, const RootChild& child) {
  // WM_CLASS was asked for with length 0, so its reply carries the type but no bytes, and a type
  // other than None means that the property exists. Both replies are taken before the test so that
  // neither stays queued.
  const Reply<xcb_get_property_reply_t> wm_class = TakeProperty(c, child.wm_class);
  const std::vector<std::uint32_t> state = Cardinals(TakeProperty(c, child.wm_state));
  return wm_class && wm_class->type != XCB_ATOM_NONE &&
         (state.empty() || state[0] == kWmStateWithdrawn);
}

// Only sends the requests; TakeAttributes must follow to take every reply.
std::vector<RootChild> AskAttributes(Connection& c, const std::vector<xcb_window_t>& windows) {
  std::vector<RootChild> children;
  children.reserve(windows.size());
  for (const xcb_window_t window : windows)
    children.push_back({window, xcb_get_window_attributes(c.xcb, window)});
  return children;
}

// Takes the attributes and keeps the windows that are not override-redirect;
// with a window manager, asks what tells a withdrawn client of the unmapped
// ones that it does not list.
void TakeAttributes(Connection& c, std::vector<RootChild>& children, xcb_window_t check,
                    const std::vector<std::uint32_t>& listed) {
  std::erase_if(children, [&](RootChild& child) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.xcb, child.attributes, nullptr));
    if (!attributes || attributes->override_redirect) return true;
    // Without a window manager each remaining child is itself a top-level window and stays with
    // `candidate` false, so TopLevels adds it without further questions.
    if (check == 0) return false;
    // With a manager, mapped children are frames or windows it chose not to list, and listed ones
    // are added from its list. Only unmapped, unlisted windows remain in question, apart from the
    // manager's own check window.
    child.candidate = attributes->map_state == XCB_MAP_STATE_UNMAPPED && child.window != check &&
                      !Contains(listed, child.window);
    if (!child.candidate) return true;
    child.wm_class = AskProperty(c, child.window, XCB_ATOM_WM_CLASS, XCB_ATOM_ANY, 0);
    child.wm_state = AskProperty(c, child.window, c.atoms.wm_state, c.atoms.wm_state, 2);
    return false;
  });
}

}  // namespace

// Builds the list from two sources: the manager's client list when one runs, then the root's
// children that pass TakeAttributes. The root's properties and its tree are requested together,
// before any reply is read.
std::vector<xcb_window_t> TopLevels(Connection& c) {
  const auto root_check =
      AskProperty(c, c.root, c.atoms.net_supporting_wm_check, XCB_ATOM_WINDOW, 1);
  const auto stacking =
      AskProperty(c, c.root, c.atoms.net_client_list_stacking, XCB_ATOM_WINDOW, kWholeProperty);
  const auto clients =
      AskProperty(c, c.root, c.atoms.net_client_list, XCB_ATOM_WINDOW, kWholeProperty);
  const auto tree = xcb_query_tree(c.xcb, c.root);
  const Reply<xcb_get_property_reply_t> check_reply = TakeProperty(c, root_check);
  std::vector<std::uint32_t> listed = Cardinals(TakeProperty(c, stacking));
  const std::vector<std::uint32_t> unordered = Cardinals(TakeProperty(c, clients));
  // The stacking list is preferred because it gives the front-to-back order. The plain list, in
  // the order the windows were mapped, serves when the manager does not offer the other.
  if (listed.empty()) listed = unordered;
  std::vector<xcb_window_t> root_children =
      Children(Reply<xcb_query_tree_reply_t>(xcb_query_tree_reply(c.xcb, tree, nullptr)));
  std::reverse(root_children.begin(), root_children.end());
  std::vector<RootChild> children = AskAttributes(c, root_children);
  const xcb_window_t check = WindowManagerCheck(c, check_reply);
  TakeAttributes(c, children, check, listed);
  std::vector<xcb_window_t> windows;
  // EWMH lists the stacking bottom to top, so it is walked backwards to put the front window
  // first. Without a live manager the lists may be left over from one that exited, and they are
  // ignored.
  if (check != 0)
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
      if (*it != 0 && *it != check) windows.push_back(*it);
  for (const RootChild& child : children)
    if (!child.candidate || IsWithdrawnClient(c, child)) windows.push_back(child.window);
  return windows;
}

// Sends all its requests before reading a reply, so the parts of the state lie close together in
// time; only the check of the manager's own window may need one more round trip.
WindowState QueryState(Connection& c, xcb_window_t window) {
  const auto root_check =
      AskProperty(c, c.root, c.atoms.net_supporting_wm_check, XCB_ATOM_WINDOW, 1);
  const auto attributes_cookie = xcb_get_window_attributes(c.xcb, window);
  const auto geometry_cookie = xcb_get_geometry(c.xcb, window);
  const auto origin_cookie = xcb_translate_coordinates(c.xcb, window, c.root, 0, 0);
  const auto wm_state = AskProperty(c, window, c.atoms.wm_state, c.atoms.wm_state, 2);
  const auto net_state = AskProperty(c, window, c.atoms.net_wm_state, XCB_ATOM_ATOM, 64);
  const auto extents = AskProperty(c, window, c.atoms.net_frame_extents, XCB_ATOM_CARDINAL, 4);
  const auto screen_cookie = xcb_get_geometry(c.xcb, c.root);
  WindowState state;
  const Reply<xcb_get_property_reply_t> check_reply = TakeProperty(c, root_check);
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c.xcb, attributes_cookie, nullptr));
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c.xcb, geometry_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(c.xcb, origin_cookie, nullptr));
  const std::vector<std::uint32_t> wm = Cardinals(TakeProperty(c, wm_state));
  state.net_states = Cardinals(TakeProperty(c, net_state));
  const std::vector<std::uint32_t> frame = Cardinals(TakeProperty(c, extents));
  Reply<xcb_get_geometry_reply_t> screen(xcb_get_geometry_reply(c.xcb, screen_cookie, nullptr));
  if (screen) state.screen = {screen->width, screen->height};
  // A window that vanished between the requests counts as not existing, even if some replies came.
  // The screen size is filled in before this point and holds either way.
  if (!attributes || !geometry || !origin) return state;
  state.exists = true;
  state.has_wm = WindowManagerCheck(c, check_reply) != 0;
  state.wm_state = wm.empty() ? 0 : static_cast<std::uint8_t>(wm[0]);
  state.override_redirect = attributes->override_redirect != 0;
  // An unviewable window, one that is mapped inside an unmapped parent, counts as mapped.
  state.mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  state.iconic = state.wm_state == kWmStateIconic;
  // WM_STATE may outlast the manager that set it, so it counts as managed only while a manager is
  // running.
  state.managed = state.has_wm && (state.wm_state == kWmStateNormal || state.iconic);
  state.hidden = !state.mapped && !state.iconic;
  // With a manager _NET_WM_STATE_HIDDEN decides; without one only WM_STATE is left to go by.
  state.minimized = state.has_wm ? Contains(state.net_states, c.atoms.net_wm_state_hidden)
                                 : state.iconic;
  state.maximized = Contains(state.net_states, c.atoms.net_wm_state_maximized_vert) &&
                    Contains(state.net_states, c.atoms.net_wm_state_maximized_horz);
  // Frame extents are used only for a managed window; otherwise all four stay 0 and the outer
  // rectangle is the window with its X border.
  if (state.managed && frame.size() == 4) {
    state.left = static_cast<std::int32_t>(frame[0]);
    state.right = static_cast<std::int32_t>(frame[1]);
    state.top = static_cast<std::int32_t>(frame[2]);
    state.bottom = static_cast<std::int32_t>(frame[3]);
  }
  state.border = geometry->border_width;
  // The translated origin lies inside the window's border, while geometry->x is the outer edge
  // relative to the parent. With the parent's inside at 100, x 5 and border 1, dst_x is 106, and
  // 106 - 1 - 5 gives 100 back.
  state.parent_x = origin->dst_x - state.border - geometry->x;
  state.parent_y = origin->dst_y - state.border - geometry->y;
  state.x = origin->dst_x - state.border - state.left;
  state.y = origin->dst_y - state.border - state.top;
  // Inner size, border on both sides and frame: 300 wide with border 1 and extents of 4 left and
  // right gives 300 + 2 + 8 = 310.
  state.width = geometry->width + 2 * state.border + state.left + state.right;
  state.height = geometry->height + 2 * state.border + state.top + state.bottom;
  return state;
}

namespace {

// A window manager's frame holds its client a few levels down (a window on
// its title bar has the client beside it): the first window with WM_STATE
// under `frame`, breadth first; 0 when there is none.
xcb_window_t ClientInside(Connection& c, xcb_window_t frame) {
  // Bounds the search to three levels below the frame, each costing two round trips however many
  // windows it holds.
  constexpr int kFrameDepth = 3;
  std::vector<xcb_window_t> level{frame};
  for (int depth = 0; depth < kFrameDepth && !level.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (const xcb_window_t window : level) trees.push_back(xcb_query_tree(c.xcb, window));
    std::vector<xcb_window_t> next;
    for (const auto tree : trees) {
      const std::vector<xcb_window_t> children = Children(
          Reply<xcb_query_tree_reply_t>(xcb_query_tree_reply(c.xcb, tree, nullptr)));
      next.insert(next.end(), children.begin(), children.end());
    }
    std::vector<xcb_get_property_cookie_t> states;
    for (const xcb_window_t window : next)
      states.push_back(AskProperty(c, window, c.atoms.wm_state, c.atoms.wm_state, 1));
    xcb_window_t client = 0;
    // The first match in order wins, but the loop goes on to take every reply that was asked for.
    for (std::size_t i = 0; i < next.size(); ++i) {
      const Reply<xcb_get_property_reply_t> state = TakeProperty(c, states[i]);
      if (client == 0 && state && state->type != XCB_ATOM_NONE) client = next[i];
    }
    if (client != 0) return client;
    level = std::move(next);
  }
  return 0;
}

}  // namespace

// Climbs to the root's child first, then picks the client among the windows passed, and looks
// downwards only if none qualifies. With a button in a client in a frame, the chain is button,
// client, frame, and the client is returned.
xcb_window_t TopLevelOf(Connection& c, xcb_window_t window) {
  if (window == c.root) return 0;
  // The window and its ancestors up to the root's child.
  std::vector<xcb_window_t> chain{window};
  for (;;) {
    const Reply<xcb_query_tree_reply_t> tree = QueryTree(c, chain.back());
    // The window, or an ancestor of it, vanished during the climb; a partial chain could name the
    // wrong window.
    if (!tree) return 0;
    if (tree->parent == c.root || tree->parent == 0) break;
    chain.push_back(tree->parent);
  }
  // Under a window manager the client is the one with WM_STATE; its frame
  // has none.
  std::vector<xcb_get_property_cookie_t> states;
  for (const xcb_window_t each : chain)
    states.push_back(AskProperty(c, each, c.atoms.wm_state, c.atoms.wm_state, 1));
  xcb_window_t client = 0;
  // The chain runs upwards from `window`, so the match nearest to it wins.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Reply<xcb_get_property_reply_t> state = TakeProperty(c, states[i]);
    if (client == 0 && state && state->type != XCB_ATOM_NONE) client = chain[i];
  }
  // Reached when `window` is the frame itself or a part of it, such as the title bar: the client
  // is then beside or below it, not above.
  if (client == 0 && HasWindowManager(c)) client = ClientInside(c, chain.back());
  // Without any client the root's child stands for itself, as with an override-redirect menu or
  // when no manager runs.
  return client != 0 ? client : chain.back();
}

}  // namespace platform::window_x11

namespace platform {

using window_x11::Use;

std::vector<HWND> TopLevelWindows() {
  Use c;
  return c ? window_x11::TopLevels(*c) : std::vector<HWND>{};
}

std::vector<HWND> ChildWindows(HWND parent) {
  Use c;
  if (!c || parent == 0) return {};
  return window_x11::ChildrenFrontFirst(*c, parent);
}

std::vector<std::optional<std::string>> WindowTexts(const std::vector<HWND>& windows,
                                                    std::size_t limit) {
  Use c;
  // One nullopt per window, so that the result can be indexed like the input even without a
  // display.
  if (!c) return std::vector<std::optional<std::string>>(windows.size());
  return window_x11::Texts(*c, windows, limit);
}

std::string GetWindowText(HWND window) {
  Use c;
  if (!c || window == 0) return {};
  // One window in gives exactly one entry out, so index 0 exists.
  return window_x11::Texts(*c, {window}, std::string::npos)[0].value_or("");
}

bool IsWindow(HWND window) {
  Use c;
  if (!c || window == 0) return false;
  // Any window answers a request for its attributes; an error leaves the reply empty.
  return window_x11::Reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes_reply(
             c->xcb, xcb_get_window_attributes(c->xcb, window), nullptr))
      .value != nullptr;
}

bool IsWindowVisible(HWND window) {
  Use c;
  if (!c || window == 0) return false;
  const window_x11::WindowState state = window_x11::QueryState(*c, window);
  return state.exists && !state.hidden;
}

HWND TopLevelAncestor(HWND window) {
  Use c;
  if (!c || window == 0) return 0;
  return window_x11::TopLevelOf(*c, window);
}

HWND GetParent(HWND window) {
  Use c;
  if (!c || window == 0 || window == c->root) return 0;
  // A manager reparents a client into its frame, so the X parent would be that frame. The root is
  // returned instead, which keeps the frame out of sight.
  if (window_x11::TopLevelOf(*c, window) == window) return c->root;
  window_x11::Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c->xcb, xcb_query_tree(c->xcb, window), nullptr));
  return tree ? tree->parent : 0;
}

HWND GetDesktopWindow() {
  Use c;
  return c ? c->root : 0;
}

HWND WinWindowFromID(HWND, std::uint16_t) { return 0; }

std::string GetClassName(HWND window) {
  Use c;
  if (!c || window == 0) return {};
  // 256 units of 4 bytes allow 1024 bytes for both names together.
  const std::string both = window_x11::PropertyBytes(window_x11::TakeProperty(
      *c, window_x11::AskProperty(*c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256)));
  // res_name NUL res_class NUL
  const std::size_t end_of_name = both.find('\0');
  if (end_of_name == std::string::npos) return {};
  const std::string klass = both.substr(end_of_name + 1);
  // "xterm", NUL, "XTerm", NUL gives "XTerm". When the last NUL is missing, find returns npos and
  // the whole rest is kept.
  return klass.substr(0, klass.find('\0'));
}

}  // namespace platform
