// The waits of the scripts, over the window layer's search and top-level
// enumeration.
#include "scripts/window_waits.h"

#include <algorithm>

#include "platform/window.h"
#include "platform/window_process.h"
#include "windows/windows.h"

namespace scripts {
namespace {

constexpr const char* kConsoleTitle = "REXX";

bool Contains(const std::vector<WindowId>& windows, WindowId window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

}  // namespace

WindowId FindDialogWindow(const std::string& title_prefix) {
  windows::WindowSearch search;
  search.titlePrefix = windows::MatchText(title_prefix);
  windows::FindTopLevelWindow(search);
  return search.foundHandle;
}

bool IsTopLevelWindow(WindowId window) {
  const std::vector<platform::HWND> top = platform::TopLevelWindows();
  return std::find(top.begin(), top.end(), window) != top.end();
}

std::vector<WindowId> ConsoleTitledWindows() {
  const std::vector<platform::HWND> top = platform::TopLevelWindows();
  const auto texts = platform::WindowTexts(top, windows::kTextLimit);
  std::vector<WindowId> titled;
  for (std::size_t i = 0; i < top.size() && i < texts.size(); ++i)
    if (texts[i] && *texts[i] == kConsoleTitle) titled.push_back(top[i]);
  return titled;
}

// By the process first; an emulator whose windows all come from one server
// process shows only as a new window titled REXX.
WindowId FindConsoleWindow(platform::ProcessId pid, const std::vector<WindowId>& known) {
  for (const platform::HWND window : platform::TopLevelWindows())
    if (platform::GetWindowProcessId(window) == static_cast<std::uint32_t>(pid)) return window;
  for (const WindowId window : ConsoleTitledWindows())
    if (!Contains(known, window)) return window;
  return 0;
}

void IconifyWindow(WindowId window) {
  platform::WinSetWindowPos(static_cast<platform::HWND>(window), 0, 0, 0, 0, 0,
                            platform::SWP_MINIMIZE);
}

}  // namespace scripts
