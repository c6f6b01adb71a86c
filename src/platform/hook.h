#pragma once
// Played input over X11: keys and pointer events go to the server through
// XTest on the window calls' shared connection. A session queues the
// requests of one token and delivers them in one write, returning once the
// server has carried them out, so no key stays down even if the caller is
// killed between tokens (the server keeps XTest keys pressed after their
// client is gone).
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace platform {

// Virtual-key codes the layer gives meaning of its own.
inline constexpr std::uint8_t VK_SHIFT = 0x10;
inline constexpr std::uint8_t VK_CAPITAL = 0x14;

// The keysym a virtual key stands for; 0 for one without (the pattern
// codes, the mouse buttons, {ENTER}).
std::uint32_t VirtualKeyToKeysym(std::uint8_t vk);
// The virtual key of a key's base keysym: either side's Shift, Control
// and Alt are 10, 11 and 12; 0 for a keysym without one.
std::uint8_t KeysymToVirtualKey(std::uint32_t keysym);
// The character a keysym types; 0 for none.
char32_t KeysymCharacter(std::uint32_t keysym);
// The keysym typing a character gives (Latin-1 keysyms are the code
// points, others the Unicode keysyms); 0 for a control character other
// than tab and line ends.
std::uint32_t CharacterKeysym(char32_t character);

class InputSession {
 public:
  // Reads the keyboard map with the group in force. Without a display or
  // without XTest, ok() is false and every call does nothing.
  InputSession();
  // Gives the keycodes it bound back, after every queued event went out.
  ~InputSession();
  InputSession(const InputSession&) = delete;
  InputSession& operator=(const InputSession&) = delete;

  bool ok() const;

  // Binds the characters the layout lacks to spare keycodes, all at once
  // (each change of the map goes to every client).
  void PrepareCharacters(const std::vector<char32_t>& characters);
  void QueueVirtualKey(std::uint8_t vk, bool up);
  // Press and release of the character's key, with the modifiers of its
  // level (Shift, AltGr) held around it.
  void QueueCharacter(char32_t character);
  void QueuePointerMove(std::int32_t x, std::int32_t y);
  // Buttons 1-3; `delay_ms` is the server-side wait before the event.
  void QueueButton(unsigned button, bool up, unsigned delay_ms);
  // One write of everything queued, then a round trip.
  void Deliver();

  struct State;

 private:
  State* state_;
};

// Caps Lock's locked state; false without a display.
bool CapsLockOn();
// Locks or unlocks Caps Lock without a key, for a keyboard that has none.
void LockCapsLock(bool on);
// Whether the keyboard has a Caps Lock key.
bool HasCapsLockKey();
// Moves the pointer without an input event; false without a display.
bool SetCursorPos(std::int32_t x, std::int32_t y);
// Gives the keyboard focus to the window; false when it is not one.
bool SetFocus(std::uint32_t window);

}  // namespace platform

namespace platform {

// Layer handles (the hook window, the hook) carry bit 30, which no X id
// has.
inline constexpr std::uint32_t kLayerHandleBit = 0x40000000;

// One device event as the record context saw it, the key read with the
// group and modifiers of the event's own state field.
struct RecordedEvent {
  enum Kind : std::uint8_t { kKeyDown, kKeyUp, kButtonDown, kButtonUp, kMotion };
  Kind kind = kMotion;
  unsigned button = 0;       // 1-3; the wheel and others are not handed on
  std::uint8_t vk = 0;       // 0: a key without a virtual key (AltGr)
  char32_t character = 0;    // what the key types at the level in force; 0 none
  bool shift = false, caps = false;
  std::int32_t x = 0, y = 0;     // on the root
  std::uint32_t server_time = 0;  // milliseconds, wrapping at 2^32
};

struct RecordCallbacks {
  // On the hook thread: the context is enabled (its StartOfData came).
  std::function<void(std::uint32_t server_time)> started;
  std::function<void(const RecordedEvent&)> event;
  // After the last event: the capture was closed or the display lost.
  std::function<void()> ended;
};

// Whether a record context can be made: a display with RECORD.
bool CanRecord();
// Starts the hook thread with its record context; returns once the context
// is enabled, with the hook window's handle, or 0 when it cannot be made.
std::uint32_t StartRecordHook(RecordCallbacks callbacks);
// WM_CLOSE to a hook window of any process of this user: returns once its
// hook is gone and every event the server processed before reached the
// callbacks; at once for a window that is gone.
void CloseHookWindow(std::uint32_t handle);

}  // namespace platform

namespace platform {

// The X font cursor standing for a cursor name (WAIT, IBEAM, ...); -1 for
// DEFAULT, kNoCursorName for a name not in the list.
inline constexpr int kNoCursorName = -2;
int FontCursorShape(std::string_view name);
// Defines the font cursor on the window and every window inside it, or
// with -1 takes the definitions away; false when it is not a window.
bool DefineCursorTree(std::uint32_t window, int shape);

}  // namespace platform
