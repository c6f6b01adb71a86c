// Playing keys and mouse events into other programs' windows.
#include <algorithm>

#include "platform/hook.h"
#include "windows/capture.h"
#include "windows/input.h"
#include "windows/windows.h"

namespace windows {
namespace {

struct Point {
  std::int32_t x = 0, y = 0;
};

// The aim point of the target's top window: its rectangle's centre, kept
// on the screen, below the caption.
Point AimPoint(const WindowRect& rect) {
  const std::int32_t width = platform::WinQuerySysValue(platform::SV_CXSCREEN);
  const std::int32_t height = platform::WinQuerySysValue(platform::SV_CYSCREEN);
  const std::int32_t left = std::max(rect.left, 1), top = std::max(rect.top, 1);
  const std::int32_t right = std::min(rect.right, width - 2);
  const std::int32_t bottom = std::min(rect.bottom, height - 2);
  return {left + (right - left) / 2,
          top + (bottom - top) / 2 + platform::GetSystemMetrics(platform::SM_CYCAPTION)};
}

// Activates the window's top window, points at `aim` and gives the focus
// to the window under it when it belongs to the top window (else to the
// window passed). The activation waits only while it is not in effect.
platform::HWND FocusWindowForTyping(platform::HWND window, Point aim) {
  const platform::HWND top = platform::TopLevelAncestor(window);
  const platform::HWND previous = platform::GetForegroundWindow();
  platform::SetForegroundWindow(top);
  platform::SetCursorPos(aim.x, aim.y);
  platform::HWND target = platform::WindowFromPoint(aim.x, aim.y);
  if (target == 0 || platform::TopLevelAncestor(target) != top) target = window;
  platform::SetFocus(target);
  return previous;
}

platform::HWND PrepareTarget(platform::HWND window) {
  const platform::HWND top = platform::TopLevelAncestor(window);
  if (top == 0) return 0;
  const WindowRect rect = QueryWindowRect(top);
  // A normal window stays where it is: re-placing it would cost a wait.
  if (rect.show != "NORMAL")
    ApplyWindowRect(top, rect.left, rect.right, rect.top, rect.bottom, "NORMAL");
  return FocusWindowForTyping(window, AimPoint(QueryWindowRect(top)));
}

// PlayKeyEvent: one playback cycle, queued until the token ends.
void PlayKeyEvent(platform::InputSession& session, const KeyAction& action) {
  constexpr std::uint32_t kKeyParamH = 1;
  if (action.kind == KeyAction::kCharacter)
    PlaybackCycle(session, WM_KEYDOWN, kCharacterKey, action.value);
  else
    PlaybackCycle(session, action.kind == KeyAction::kUp ? WM_KEYUP : WM_KEYDOWN, action.value,
                  kKeyParamH);
}

}  // namespace

void PlayTyping(const std::vector<KeyTokenPlan>& plan) {
  platform::InputSession session;
  if (!session.ok()) return;
  session.PrepareCharacters(PlannedCharacters(plan));
  for (const KeyTokenPlan& token : plan) {
    for (const KeyAction& action : token) PlayKeyEvent(session, action);
    session.Deliver();
  }
}

void SendWindowText(platform::HWND window, std::string_view text) {
  Point saved;
  const bool pointer = platform::GetCursorPos(&saved.x, &saved.y);
  const std::vector<KeyTokenPlan> plan = PlanTyping(text);
  const platform::HWND previous = window != 0 ? PrepareTarget(window) : 0;
  PlayTyping(plan);
  if (window != 0 && previous != 0 && previous != platform::TopLevelAncestor(window))
    platform::SetForegroundWindow(previous);
  if (pointer) platform::SetCursorPos(saved.x, saved.y);
}

void SetCapsLock(bool on) {
  if (platform::CapsLockOn() == on) return;
  if (!platform::HasCapsLockKey()) {
    platform::LockCapsLock(on);
    return;
  }
  PlayTyping({{{KeyAction::kDown, platform::VK_CAPITAL}, {KeyAction::kUp, platform::VK_CAPITAL}}});
}

void PlayMouseEvents(std::uint32_t flags, std::int32_t x, std::int32_t y) {
  platform::InputSession session;
  if (!session.ok()) return;
  // The journal's positions are 16-bit.
  const std::uint32_t paramH = (static_cast<std::uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF);
  if (flags & kMouseMove) PlaybackCycle(session, WM_MOUSEMOVE, 0, paramH);
  for (const ButtonStep& step : kButtonSteps)
    if (flags & step.flag) PlaybackCycle(session, step.message, 0, paramH);
  session.Deliver();
}

void WindowOrigin(platform::HWND window, std::int32_t* x, std::int32_t* y) {
  *x = 0;
  *y = 0;
  if (window == 0) return;
  const WindowRect rect = QueryWindowRect(window);
  *x = rect.left;
  *y = rect.top;
}

}  // namespace windows

namespace windows {

void SendMouseEvent(const MouseRequest& request, const std::int32_t* position) {
  std::int32_t x = 0, y = 0;
  platform::GetCursorPos(&x, &y);
  if (request.kind == MouseRequest::kClick) {
    const ButtonStep* down = nullptr;
    for (const ButtonStep& step : kButtonSteps)
      if (!step.up && step.button == request.button) down = &step;
    for (int i = 0; i < request.clicks; ++i)
      PlayMouseEvents(down->flag | (down->flag << 1), x, y);
    return;
  }
  if (request.kind != MouseRequest::kEvents) return;
  if (position != nullptr) x = position[0], y = position[1];
  std::uint32_t flags = request.flags;
  platform::HWND origin_window = 0;
  if (request.relativeWindow) {
    const platform::HWND found = FindWindowByTitle(request.windowTitle, "");
    if (found != 0 && platform::IsWindow(found)) origin_window = found;
  }
  if (flags & kMouseMove) {
    std::int32_t dx = 0, dy = 0;
    if (flags & kExplicitPosition) {
      WindowOrigin(origin_window, &dx, &dy);
    } else {
      platform::GetCursorPos(&dx, &dy);
      flags |= kExplicitPosition;
    }
    x += dx;
    y += dy;
  }
  PlayMouseEvents(flags, x, y);
}

}  // namespace windows
