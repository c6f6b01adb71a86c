// Stand-ins until the window layer's search is in the package: no window is
// ever found, so a dialog's files stay until the process ends and the
// console of another emulator than xterm stays shown.
#include "scripts/window_waits.h"

namespace scripts {

WindowId FindDialogWindow(const std::string&) { return 0; }

bool IsTopLevelWindow(WindowId) { return false; }

WindowId FindConsoleWindow(platform::ProcessId, const std::vector<WindowId>&) { return 0; }

std::vector<WindowId> ConsoleTitledWindows() { return {}; }

void IconifyWindow(WindowId) {}

}  // namespace scripts
