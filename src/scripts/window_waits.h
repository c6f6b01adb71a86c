#pragma once
// What the scripts wait for on the screen: a dialog's top-level window, and
// the REXX console's window to iconify. Over the window layer; each answers
// at once.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace scripts {

using WindowId = std::uint64_t;

// The front-most top-level window whose title begins with the prefix; 0
// when there is none (yet).
WindowId FindDialogWindow(const std::string& title_prefix);

// True while the window is still one of the top-level windows.
bool IsTopLevelWindow(WindowId window);

// The console's window when it is shown: the top-level window of the
// process (by _NET_WM_PID), or one titled REXX that was not there when the
// console started (`known` holds those); 0 while there is none.
WindowId FindConsoleWindow(platform::ProcessId pid, const std::vector<WindowId>& known);
// The top-level windows titled REXX now.
std::vector<WindowId> ConsoleTitledWindows();
void IconifyWindow(WindowId window);

}  // namespace scripts
