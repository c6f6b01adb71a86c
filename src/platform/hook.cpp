// Played input: XTest requests on the shared connection, keys found in the
// XKB map with the group in force (the core map puts AltGr symbols in
// other columns, and a locked second group types other characters).
#include "platform/hook.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <map>

#include "platform/threads.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

// One row of a table searched from the top in both directions, so the order of rows decides ties:
// XK_Print stands in the rows of 0x2A and 0x2C, and the way back from the keysym gives 0x2A.
struct VirtualKeysym {
  std::uint8_t vk;
  std::uint32_t keysym;
};

// Either side's Shift, Control and Alt are typed with the left keys.
constexpr VirtualKeysym kVirtualKeysyms[] = {
    {0x03, XK_Cancel},     {0x08, XK_BackSpace},   {0x09, XK_Tab},        {0x0C, XK_Clear},
    {0x0D, XK_Return},     {0x10, XK_Shift_L},     {0x11, XK_Control_L},  {0x12, XK_Alt_L},
    {0x13, XK_Pause},      {0x14, XK_Caps_Lock},   {0x1B, XK_Escape},     {0x20, XK_space},
    {0x21, XK_Prior},      {0x22, XK_Next},        {0x23, XK_End},        {0x24, XK_Home},
    {0x25, XK_Left},       {0x26, XK_Up},          {0x27, XK_Right},      {0x28, XK_Down},
    {0x29, XK_Select},     {0x2A, XK_Print},       {0x2B, XK_Execute},    {0x2C, XK_Print},
    {0x2D, XK_Insert},     {0x2E, XK_Delete},      {0x2F, XK_Help},       {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},    {0x5D, XK_Menu},        {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},
    {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract}, {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide},
    {0x90, XK_Num_Lock},   {0x91, XK_Scroll_Lock}, {0xA0, XK_Shift_L},    {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},  {0xA3, XK_Control_R},   {0xA4, XK_Alt_L},      {0xA5, XK_Alt_R},
    {0xBA, XK_semicolon},  {0xBB, XK_equal},       {0xBC, XK_comma},      {0xBD, XK_minus},
    {0xBE, XK_period},     {0xBF, XK_slash},       {0xC0, XK_grave},      {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},  {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};

}  // namespace

// Letters map to the lower-case keysym, the one on the unshifted level, so 0x41 gives XK_a. The
// ranges are computed (0x87 is 0x70 + 23, hence XK_F24) and the table holds only the rest.
std::uint32_t VirtualKeyToKeysym(std::uint8_t vk) {
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 'A' && vk <= 'Z') return vk - 'A' + XK_a;
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  for (const VirtualKeysym& entry : kVirtualKeysyms)
    if (entry.vk == vk) return entry.keysym;
  return 0;
}

// The switch must come before the table, which would otherwise answer XK_Shift_R with its
// one-sided code 0xA1 instead of 0x10. It also takes in keysyms that the table lacks, such as
// XK_KP_Enter.
std::uint8_t KeysymToVirtualKey(std::uint32_t keysym) {
  switch (keysym) {
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return 0x12;
    case XK_KP_Enter: return 0x0D;
    case XK_ISO_Left_Tab: return 0x09;
    default: break;
  }
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint8_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint8_t>(keysym);
  if (keysym >= '0' && keysym <= '9') return static_cast<std::uint8_t>(keysym);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<std::uint8_t>(0x60 + keysym - XK_KP_0);
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<std::uint8_t>(0x70 + keysym - XK_F1);
  for (const VirtualKeysym& entry : kVirtualKeysyms)
    if (entry.keysym == keysym) return entry.vk;
  return 0;
}

char32_t KeysymCharacter(std::uint32_t keysym) {
  if ((keysym >= 0x20 && keysym < 0x7F) || (keysym >= 0xA0 && keysym <= 0xFF)) return keysym;
  if (keysym == XK_EuroSign) return 0x20AC;
  // Unicode keysyms carry the code point under a top byte of 01: 0x01000416 gives 0x0416.
  if ((keysym & 0xFF000000u) == 0x01000000u) return keysym & 0x00FFFFFFu;
  return 0;
}

// Line ends and tab become the keysyms of their keys, so they are typed by pressing Return and
// Tab. The euro sign is tested before the general Unicode form because it has a keysym of its own,
// the one KeysymCharacter also knows.
std::uint32_t CharacterKeysym(char32_t character) {
  if (character == '\t') return XK_Tab;
  if (character == '\r' || character == '\n') return XK_Return;
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return 0;
  if (character < 0x100) return character;
  if (character == 0x20AC) return XK_EuroSign;
  if (character > 0x10FFFF) return 0;
  return 0x01000000u | character;
}

// How long the destructor leaves bound keys in place before it empties them again.
constexpr std::uint32_t kBindingGraceMs = 300;

// What one session holds between calls. The keyboard description and group are read once by the
// constructor and not refreshed, so keys bound later appear only in `bound`; both Find and
// SpareKeycode have to consult it.
struct InputSession::State {
  window_x11::Use use;
  // Null marks a session that cannot play input; ok() tests just this.
  XkbDescPtr keyboard = nullptr;
  unsigned group = 0;
  std::map<std::uint32_t, std::uint8_t> bound;  // keysym -> spare keycode

  Display* display() const { return use->display; }
};

namespace {

// How to type one keysym: the key to press and the real modifier bits to hold meanwhile.
struct KeyLevel {
  std::uint8_t keycode = 0;
  std::uint8_t modifiers = 0;
};

bool HasXTest(Display* display) {
  int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
  return XQueryExtension(display, "XTEST", &opcode, &event, &error) &&
         XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
}

// The modifiers that select `level` of the key's type, without Lock (a
// level reached by Caps Lock alone is also reached with Shift).
bool LevelModifiers(const XkbKeyTypeRec* type, unsigned level, std::uint8_t* modifiers) {
  // The type's map lists modifier combinations that lead to a level, and a combination it does not
  // list gives level 0, so the lowest level needs no entry.
  if (level == 0) {
    *modifiers = 0;
    return true;
  }
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& entry = type->map[i];
    // An inactive entry depends on a virtual modifier that no real one is bound to, so its mask
    // would not reach the level.
    if (entry.active && entry.level == level && (entry.mods.mask & LockMask) == 0) {
      *modifiers = entry.mods.mask;
      return true;
    }
  }
  return false;
}

// The key and modifiers typing `keysym` in `group`, lowest level first.
bool FindInGroup(XkbDescPtr xkb, unsigned group, std::uint32_t keysym, KeyLevel* found) {
  // Levels form the outer loop so that a plain key wins over a shifted one even when its keycode
  // is higher; the fewest modifiers are then held.
  for (unsigned level = 0; level < 4; ++level) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      const int groups = XkbKeyNumGroups(xkb, code);
      if (groups == 0) continue;
      // Keys may have fewer groups than the layout. With group 1 in force, a key with a single
      // group is read in group 1 % 1 = 0.
      const unsigned g = group % static_cast<unsigned>(groups);
      const XkbKeyTypeRec* type = XkbKeyKeyType(xkb, code, g);
      // The level is checked against the key's type first, since the symbol lookup does no bounds
      // check of its own.
      if (level >= type->num_levels || XkbKeySymEntry(xkb, code, level, g) != keysym) continue;
      std::uint8_t modifiers = 0;
      if (!LevelModifiers(type, level, &modifiers)) continue;
      *found = {static_cast<std::uint8_t>(code), modifiers};
      return true;
    }
  }
  return false;
}

// A keycode without any symbol, for a character the layout lacks.
std::uint8_t SpareKeycode(XkbDescPtr xkb, const std::map<std::uint32_t, std::uint8_t>& bound) {
  // A key without symbols can still act as a modifier, so its modmap entry must be empty too.
  // Codes bound earlier in the session still look empty in the keyboard description, which is why
  // `bound` is searched as well.
  for (int code = xkb->max_key_code; code >= xkb->min_key_code; --code) {
    if (XkbKeyNumSyms(xkb, code) != 0 || xkb->map->modmap[code] != 0) continue;
    const bool taken = std::any_of(bound.begin(), bound.end(),
                                   [&](const auto& pair) { return pair.second == code; });
    if (!taken) return static_cast<std::uint8_t>(code);
  }
  return 0;
}

// A key that sets the modifier bit (Shift_L for Shift, the AltGr key for
// the level-three modifier).
std::uint8_t ModifierKeycode(XkbDescPtr xkb, std::uint8_t bit) {
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code)
    if ((xkb->map->modmap[code] & bit) != 0 && XkbKeyNumSyms(xkb, code) != 0) return static_cast<std::uint8_t>(code);
  return 0;
}

// Session bindings are looked up before the layout because the keyboard description does not show
// them. Keysym 0 is turned away here, so callers can pass on a failed translation unchecked.
bool Find(const InputSession::State& s, std::uint32_t keysym, KeyLevel* level) {
  if (s.keyboard == nullptr || keysym == 0) return false;
  if (const auto spare = s.bound.find(keysym); spare != s.bound.end()) {
    *level = {spare->second, 0};
    return true;
  }
  return FindInGroup(s.keyboard, s.group, keysym, level);
}

// The last argument is a delay in milliseconds; CurrentTime is 0, so the event follows without a
// wait.
void QueueKeycode(Display* display, std::uint8_t keycode, bool up) {
  XTestFakeKeyEvent(display, keycode, up ? False : True, CurrentTime);
}

// Presses run from bit 0 up and releases from bit 7 down, so the modifiers nest: mask 0x81 presses
// Shift, then the key for bit 7, and releases them in reverse. A bit that no key sets is passed
// over.
void QueueModifiers(const InputSession::State& s, std::uint8_t mask, bool up) {
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned index = up ? 7 - bit : bit;
    if ((mask & (1u << index)) == 0) continue;
    const std::uint8_t keycode = ModifierKeycode(s.keyboard, static_cast<std::uint8_t>(1u << index));
    if (keycode != 0) QueueKeycode(s.display(), keycode, up);
  }
}

}  // namespace

// An early return leaves the keyboard null, as does a failed XkbGetMap, and ok() is then false. If
// only the state query fails, the session goes on with group 0.
InputSession::InputSession() : state_(new State) {
  if (!state_->use || !HasXTest(state_->display())) return;
  state_->keyboard = XkbGetMap(state_->display(), XkbAllClientInfoMask, XkbUseCoreKbd);
  XkbStateRec keyboard_state{};
  if (XkbGetState(state_->display(), XkbUseCoreKbd, &keyboard_state) == Success)
    state_->group = keyboard_state.group;
}

InputSession::~InputSession() {
  if (state_->keyboard != nullptr) {
    // Queued key events must reach the server before their keycodes lose their symbols.
    XSync(state_->display(), False);
    // A client looks a key's symbol up when it reads the event, which may
    // be after the server delivered it: the bound keys stay a while.
    if (!state_->bound.empty()) SleepMilliseconds(kBindingGraceMs);
    for (const auto& [keysym, keycode] : state_->bound) {
      // A single NoSymbol empties the keycode again, the state in which SpareKeycode found it.
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(state_->display(), keycode, 1, &none, 1);
    }
    if (!state_->bound.empty()) XSync(state_->display(), False);
    XkbFreeKeyboard(state_->keyboard, 0, True);
  }
  // The state goes last, since every request above reaches the display through it.
  delete state_;
}

bool InputSession::ok() const { return state_->keyboard != nullptr; }

// Has to run before QueueCharacter for the same text, which drops a character that no key types. A
// repeated character is bound once, because Find sees the first binding.
void InputSession::PrepareCharacters(const std::vector<char32_t>& characters) {
  if (!ok()) return;
  bool changed = false;
  for (const char32_t character : characters) {
    const std::uint32_t keysym = CharacterKeysym(character);
    KeyLevel level;
    if (keysym == 0 || Find(*state_, keysym, &level)) continue;
    const std::uint8_t spare = SpareKeycode(state_->keyboard, state_->bound);
    // Without a free keycode the remaining characters stay unbound; those the layout has can still
    // be typed.
    if (spare == 0) break;
    KeySym symbols[] = {keysym};
    XChangeKeyboardMapping(state_->display(), spare, 1, symbols, 1);
    state_->bound[keysym] = spare;
    changed = true;
  }
  // Typing starts once every client can have heard of the new keys.
  if (changed) XSync(state_->display(), False);
}

// Only the keycode of the match is used, not the modifiers of its level; holding Shift or Control
// is up to the caller, through separate calls.
void InputSession::QueueVirtualKey(std::uint8_t vk, bool up) {
  KeyLevel level;
  if (!ok() || !Find(*state_, VirtualKeyToKeysym(vk), &level)) return;
  platform::QueueKeycode(state_->display(), level.keycode, up);
}

void InputSession::QueueCharacter(char32_t character) {
  KeyLevel level;
  if (!ok() || !Find(*state_, CharacterKeysym(character), &level)) return;
  // The modifiers enclose the key: where `A` is on the shifted level of a key, the queue gets
  // Shift down, key down, key up, Shift up.
  QueueModifiers(*state_, level.modifiers, false);
  platform::QueueKeycode(state_->display(), level.keycode, false);
  platform::QueueKeycode(state_->display(), level.keycode, true);
  QueueModifiers(*state_, level.modifiers, true);
}

void InputSession::QueuePointerMove(std::int32_t x, std::int32_t y) {
  if (!ok()) return;
  // Screen -1 stands for the screen the pointer is on; the coordinates are absolute there.
  XTestFakeMotionEvent(state_->display(), -1, x, y, CurrentTime);
}

void InputSession::QueueButton(unsigned button, bool up, unsigned delay_ms) {
  if (!ok()) return;
  XTestFakeButtonEvent(state_->display(), button, up ? False : True, delay_ms);
}

void InputSession::Deliver() {
  if (ok()) XSync(state_->display(), False);
}

bool CapsLockOn() {
  window_x11::Use c;
  if (!c) return false;
  XkbStateRec state{};
  if (XkbGetState(c->display, XkbUseCoreKbd, &state) != Success) return false;
  // Reads the locked modifiers rather than the effective ones, so a Lock modifier that is merely
  // held down does not count.
  return (state.locked_mods & LockMask) != 0;
}

void LockCapsLock(bool on) {
  window_x11::Use c;
  if (!c) return;
  // The first mask limits the change to Lock, leaving other locked modifiers such as Num Lock as
  // they are.
  XkbLockModifiers(c->display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
  XSync(c->display, False);
}

bool HasCapsLockKey() {
  window_x11::Use c;
  if (!c) return false;
  return XKeysymToKeycode(c->display, XK_Caps_Lock) != 0;
}

bool SetCursorPos(std::int32_t x, std::int32_t y) {
  window_x11::Use c;
  if (!c) return false;
  // With no source window the move is unconditional, and with the root as destination the position
  // is absolute. The protocol carries 16-bit coordinates, hence the casts.
  xcb_warp_pointer(c->xcb, XCB_NONE, c->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(y));
  window_x11::Sync(*c);
  return true;
}

// The checked request waits for the server's verdict, so a refusal comes back as false. Window 0
// is turned away beforehand because the protocol accepts it as no focus at all, which would
// discard keyboard input.
bool SetFocus(std::uint32_t window) {
  window_x11::Use c;
  if (!c || window == 0) return false;
  xcb_generic_error_t* error = xcb_request_check(
      c->xcb, xcb_set_input_focus_checked(c->xcb, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
  free(error);
  return error == nullptr;
}

namespace {

struct CursorName {
  std::string_view name;
  int shape;
};
// Names match exactly, in upper case, and several may share a shape. The -1 of DEFAULT is a valid
// answer that clears the cursor, distinct from kNoCursorName.
constexpr CursorName kCursorNames[] = {
    {"APPSTARTING", XC_watch}, {"WAIT", XC_watch}, {"ARROW", XC_left_ptr},
    {"CROSS", XC_crosshair}, {"IBEAM", XC_xterm}, {"ICON", XC_icon}, {"NO", XC_X_cursor},
    {"SIZE", XC_fleur}, {"SIZEALL", XC_fleur}, {"SIZENESW", XC_bottom_left_corner},
    {"SIZENS", XC_sb_v_double_arrow}, {"SIZENWSE", XC_bottom_right_corner},
    {"SIZEWE", XC_sb_h_double_arrow}, {"UPARROW", XC_sb_up_arrow}, {"DEFAULT", -1}};

// Sets the window first and then goes down through its children. A window that vanishes during the
// walk gives no tree reply, which ends that branch only.
void DefineOnTree(window_x11::Connection& c, xcb_window_t window, xcb_cursor_t cursor) {
  xcb_change_window_attributes(c.xcb, window, XCB_CW_CURSOR, &cursor);
  window_x11::Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c.xcb, xcb_query_tree(c.xcb, window), nullptr));
  if (!tree) return;
  const xcb_window_t* children = xcb_query_tree_children(tree.value);
  for (int i = 0; i < xcb_query_tree_children_length(tree.value); ++i)
    DefineOnTree(c, children[i], cursor);
}

}  // namespace

int FontCursorShape(std::string_view name) {
  for (const CursorName& entry : kCursorNames)
    if (entry.name == name) return entry.shape;
  return kNoCursorName;
}

bool DefineCursorTree(std::uint32_t window, int shape) {
  window_x11::Use c;
  if (!c || window == 0) return false;
  xcb_cursor_t cursor = XCB_NONE;
  xcb_font_t font = XCB_NONE;
  // A negative shape keeps the cursor at XCB_NONE, and a window defined with that shows its
  // parent's cursor.
  if (shape >= 0) {
    font = xcb_generate_id(c->xcb);
    xcb_open_font(c->xcb, font, 6, "cursor");
    cursor = xcb_generate_id(c->xcb);
    const auto glyph = static_cast<std::uint16_t>(shape);
    // In the cursor font each shape is followed by its mask, hence glyph + 1. The colours are a
    // black foreground on a white background.
    xcb_create_glyph_cursor(c->xcb, cursor, font, font, glyph, static_cast<std::uint16_t>(glyph + 1),
                            0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  }
  // This reply decides the result, because the attribute changes in the walk are sent unchecked.
  window_x11::Reply<xcb_get_window_attributes_reply_t> exists(xcb_get_window_attributes_reply(
      c->xcb, xcb_get_window_attributes(c->xcb, window), nullptr));
  if (exists) DefineOnTree(*c, window, cursor);
  // The server keeps a cursor alive while windows still use it, so the id and the font can be
  // given up at once.
  if (cursor != XCB_NONE) {
    xcb_free_cursor(c->xcb, cursor);
    xcb_close_font(c->xcb, font);
  }
  window_x11::Sync(*c);
  return static_cast<bool>(exists);
}

}  // namespace platform
