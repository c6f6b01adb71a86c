// The playback hook, run on the calling thread: no thread, window or
// named event per event, and the session sends a token's events at once.
#include <cstring>

#include "platform/clock.h"
#include "platform/hook.h"
#include "windows/capture.h"
#include "windows/input.h"

namespace windows {
namespace {

// Fields are copied bytewise, so an offset need not be aligned.
std::uint16_t BlockU16(const HookBlock& block, std::size_t offset) {
  std::uint16_t value = 0;
  std::memcpy(&value, block.data() + offset, sizeof value);
  return value;
}

void SetBlockU16(HookBlock& block, std::size_t offset, std::uint16_t value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}

bool IsButtonDown(std::uint32_t message) {
  return message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_RBUTTONDOWN;
}

// The list has two slots and 0 marks its end. An index past them also reads as the end.
std::uint32_t CurrentMessage(const HookBlock& block) {
  const std::uint16_t index = BlockU16(block, kIndexOffset);
  return index < 2 ? BlockU32(block, kMessageListOffset + 4u * index) : 0;
}

}  // namespace

// One call of the hook protocol. The index and the handed-out mark live only in the block, which
// is copied in and out on each call, so a step sees what the previous one stored.
std::int32_t PlayProc(int code, EventMsg* event, bool* installed) {
  HookBlock block = CopyBlockIn();
  std::int32_t wait = 0;
  if (code == HC_SKIP) {
    // Skipping past a message moves to the next slot; skipping at the end of the list uninstalls
    // the hook. Clearing the mark lets the next event report its wait again.
    const std::uint32_t message = CurrentMessage(block);
    if (message == 0)
      *installed = false;
    else
      SetBlockU16(block, kIndexOffset, static_cast<std::uint16_t>(BlockU16(block, kIndexOffset) + 1));
    SetBlockU16(block, kHandedOutOffset, 0);
  } else if (code == HC_GETNEXT && event != nullptr) {
    event->message = CurrentMessage(block);
    event->paramL = BlockU32(block, kParamLOffset);
    event->paramH = BlockU32(block, kParamHOffset);
    event->hwnd = 0;
    // The wait is reported only the first time an event is asked for; asking again before a skip
    // gives 0.
    if (BlockU16(block, kHandedOutOffset) == 0) {
      SetBlockU16(block, kHandedOutOffset, 1);
      wait = IsButtonDown(event->message) ? static_cast<std::int32_t>(kButtonDownDelayMs) : 0;
    }
  }
  CopyBlockOut(block);
  return wait;
}

namespace {

void QueueEvent(platform::InputSession& session, const EventMsg& event, std::int32_t wait) {
  // The halves are signed, so 0xFFFB becomes -5 and positions left of or above the origin survive.
  const auto x = static_cast<std::int16_t>(event.paramH & 0xFFFF);
  const auto y = static_cast<std::int16_t>(event.paramH >> 16);
  switch (event.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      // For a character the low byte of paramL is only a marker; the code point travels in paramH.
      if ((event.paramL & 0xFF) == kCharacterKey)
        session.QueueCharacter(event.paramH);
      else
        session.QueueVirtualKey(static_cast<std::uint8_t>(event.paramL), event.message == WM_KEYUP);
      break;
    case WM_MOUSEMOVE: session.QueuePointerMove(x, y); break;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: {
      // Relies on the message order left, right, middle: 0x202 gives button 1, 0x205 gives 3 and
      // 0x208 gives 2.
      const unsigned button = event.message <= WM_LBUTTONUP ? 1 : event.message <= WM_RBUTTONUP ? 3 : 2;
      session.QueueButton(button, !IsButtonDown(event.message), static_cast<unsigned>(wait));
      break;
    }
    default: break;
  }
}

}  // namespace

// Only queues the event; the caller delivers the session. The list is the message followed by 0,
// so the loop runs twice: the first round queues the message and steps the index to 1, the second
// reads 0, queues nothing and uninstalls.
void PlaybackCycle(platform::InputSession& session, std::uint32_t message, std::uint32_t paramL,
                   std::uint32_t paramH) {
  HookBlock block = CopyBlockIn();
  SetBlockU32(block, kPlaybackReservedOffset, 0);
  SetBlockU16(block, kHandedOutOffset, 0);
  SetBlockU16(block, kIndexOffset, 0);
  SetBlockU32(block, kMessageListOffset, message);
  SetBlockU32(block, kMessageListOffset + 4, 0);
  SetBlockU32(block, kParamHOffset, paramH);
  SetBlockU32(block, kParamLOffset, paramL);
  CopyBlockOut(block);
  for (bool installed = true; installed;) {
    EventMsg event;
    const std::int32_t wait = PlayProc(HC_GETNEXT, &event, &installed);
    if (event.message != 0) QueueEvent(session, event, wait);
    PlayProc(HC_SKIP, nullptr, &installed);
  }
}

}  // namespace windows
