#pragma once
// Played keys and mouse events: the key syntax read into the key events of
// each token, and the mouse event words read into the events to play.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace windows {

// One step of a token: a virtual key down or up, or one character typed
// with whatever its key and level need.
struct KeyAction {
  enum Kind : std::uint8_t { kDown, kUp, kCharacter };
  Kind kind;
  std::uint32_t value;  // the virtual key, or the character's code point
  bool operator==(const KeyAction&) const = default;
};

// The events of one token; each is delivered in one write.
using KeyTokenPlan = std::vector<KeyAction>;

// The text in the key syntax as tokens. A modifier holds over the next
// key or key name; the brace tokens type the brace characters; a
// character is one UTF-8 sequence, a byte that starts none is Latin-1.
std::vector<KeyTokenPlan> PlanTyping(std::string_view text);

// The distinct characters the plan types, for binding missing ones once.
std::vector<char32_t> PlannedCharacters(const std::vector<KeyTokenPlan>& plan);

// The event flags of a mouse event text, in the order they are played.
inline constexpr std::uint32_t kMouseMove = 0x01;
inline constexpr std::uint32_t kLeftDown = 0x02;
inline constexpr std::uint32_t kLeftUp = 0x04;
inline constexpr std::uint32_t kRightDown = 0x08;
inline constexpr std::uint32_t kRightUp = 0x10;
inline constexpr std::uint32_t kMiddleDown = 0x20;
inline constexpr std::uint32_t kMiddleUp = 0x40;
inline constexpr std::uint32_t kExplicitPosition = 0x8000;

// What a mouse event text (upper-cased) asks for.
struct MouseRequest {
  enum Kind : std::uint8_t { kNothing, kSetCursor, kClick, kEvents };
  Kind kind = kNothing;
  std::string cursor;          // kSetCursor: the name after SETCURSOR
  std::uint32_t button = 0;    // kClick: 1 left, 2 middle, 3 right
  int clicks = 0;              // kClick: 1 or 2
  std::uint32_t flags = 0;     // kEvents
  std::string windowTitle;     // kEvents with RELWINDOW MOVE
  bool relativeWindow = false;
};
MouseRequest ParseMouseEvent(std::string_view upper_text);

// The X button and whether it goes up, for each flag in play order.
struct ButtonStep {
  std::uint32_t flag;
  unsigned button;
  bool up;
  std::uint32_t message;  // the journal message
};
inline constexpr ButtonStep kButtonSteps[] = {
    {kLeftDown, 1, false, 0x201},   {kLeftUp, 1, true, 0x202},   {kMiddleDown, 2, false, 0x207},
    {kMiddleUp, 2, true, 0x208},    {kRightDown, 3, false, 0x204}, {kRightUp, 3, true, 0x205}};
// The wait before a button goes down, as a journal playback asks.
inline constexpr unsigned kButtonDownDelayMs = 100;

}  // namespace windows

namespace windows {

// Types the plan through one input session, one write per token.
void PlayTyping(const std::vector<KeyTokenPlan>& plan);
// sendwindowtext: activates the target (0: none) and types the text.
void SendWindowText(platform::HWND window, std::string_view text);
// Brings Caps Lock to `on`; nothing when it already is.
void SetCapsLock(bool on);
// Plays the flagged events in their fixed order at (x, y), in one write.
void PlayMouseEvents(std::uint32_t flags, std::int32_t x, std::int32_t y);
// sendmouseevent's clicks and events; `position` is given with 3 arguments.
void SendMouseEvent(const MouseRequest& request, const std::int32_t* position);
// The top-left corner of the window, (0, 0) for 0.
void WindowOrigin(platform::HWND window, std::int32_t* x, std::int32_t* y);

// SETCURSOR: a keeper of the named cursor (or DEFAULT) for the top-level
// window under the pointer.
void SetCursorUnderPointer(std::string_view name);
void KeepCursor(int cursor, platform::HWND window);

}  // namespace windows
