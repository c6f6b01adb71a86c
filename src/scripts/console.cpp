// The REXX console: a terminal emulator running regina on the script, in
// the script's directory, titled REXX; iconic for runrexxscriptmin. The
// emulator is $KORVAN_CONSOLE (a program taking xterm's options), else
// x-terminal-emulator, else xterm. It closes when the script ends.
#include <algorithm>
#include <string>
#include <vector>

#include "files/names.h"
#include "frame/entry.h"
#include "platform/spawn.h"
#include "platform/threads.h"
#include "scripts/window_waits.h"

namespace {

constexpr const char* kConsoleTitle = "REXX";
// How long another emulator's window is waited for, to iconify it.
constexpr int kIconifyWaitMs = 5000;
constexpr int kIconifyPollMs = 100;

struct Console {
  std::string program;
  bool takes_xterm_options = false;
};

// xterm and its wrappers (uxterm, lxterm, koi8rxterm) take -iconic.
bool IsXterm(const std::string& path) {
  const std::string real = platform::RealPath(path);
  const std::string base = real.substr(real.rfind('/') + 1);
  return base.size() >= 5 && base.compare(base.size() - 5, 5, "xterm") == 0;
}

Console FindConsole() {
  const std::string chosen = platform::EnvironmentValue("KORVAN_CONSOLE");
  if (!chosen.empty()) return {platform::FindExecutable(chosen), true};
  for (const char* name : {"x-terminal-emulator", "xterm"}) {
    const std::string program = platform::FindExecutable(name);
    if (!program.empty()) return {program, IsXterm(program)};
  }
  return {};
}

// An emulator that cannot be asked to start iconic gets its window
// iconified once it appears; given up after a while.
void IconifyWhenShown(platform::ProcessId pid, std::vector<scripts::WindowId> known) {
  platform::StartPackageThread([pid, known = std::move(known)] {
    for (int waited = 0; waited < kIconifyWaitMs; waited += kIconifyPollMs) {
      if (const scripts::WindowId window = scripts::FindConsoleWindow(pid, known)) {
        scripts::IconifyWindow(window);
        return;
      }
      platform::SleepMilliseconds(kIconifyPollMs);
    }
  });
}

// Nothing starts without a display, an emulator, regina or the script.
std::string RunConsole(const frame::Args& args, bool minimised) {
  if (args.cut(0) || platform::EnvironmentValue("DISPLAY").empty()) return "0";
  const std::string script =
      files::ResolveFileName(args[0], files::ResolveMode::kExisting, files::Search::kAlsoPath);
  const Console console = FindConsole();
  const std::string regina = platform::FindExecutable("regina");
  if (script.empty() || console.program.empty() || regina.empty()) return "0";
  platform::SpawnRequest request;
  request.arguments = {console.program, "-T", kConsoleTitle};
  if (minimised && console.takes_xterm_options) request.arguments.push_back("-iconic");
  request.arguments.insert(request.arguments.end(), {"-e", regina, script});
  if (args.given(1)) request.arguments.push_back(args[1]);
  request.directory = script.substr(0, std::max<std::size_t>(script.rfind('/'), 1));
  const bool iconify = minimised && !console.takes_xterm_options;
  std::vector<scripts::WindowId> known = iconify ? scripts::ConsoleTitledWindows()
                                                 : std::vector<scripts::WindowId>{};
  const platform::ProcessId pid = platform::SpawnProcess(request);
  if (pid == platform::kNoProcess) return "0";
  platform::ReapChildInBackground(pid);
  if (iconify) IconifyWhenShown(pid, std::move(known));
  return "0";
}

}  // namespace

KORVAN_FUNCTION(runrexxscriptwindow, {.min_args = 1, .max_args = 2, .whole = frame::WholeArg(2)}) {
  return RunConsole(args, false);
}

KORVAN_FUNCTION(runrexxscriptmin, {.min_args = 1, .max_args = 2, .whole = frame::WholeArg(2)}) {
  return RunConsole(args, true);
}
