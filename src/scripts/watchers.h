#pragma once
// One-shot watchers: a thread waits until a window, a file or a directory
// reaches a state, then retitles the window or runs a script once. Nothing
// cancels a watcher; when the process ends, every wait ends and no new work
// (script, listing) starts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace scripts {

enum class WatchKind { kWindow, kFile, kDirectory };

// What the watcher acts with. A script that was found is run from its full
// path (or, for a dialog script, through a starter); otherwise `script` is
// REXX program text.
struct WatchAction {
  std::optional<std::string> new_title;  // whenwinchildsettitle
  std::string script;
  bool script_is_file = false;
  std::vector<std::optional<std::string>> arguments;
};

// All of it read on the calling thread: a watcher never looks at the
// environment or the current directory.
struct WatchRequest {
  WatchKind kind = WatchKind::kFile;
  std::string subject;  // window title prefix (upper case), or absolute path
  std::string child;    // child prefix (upper case)
  std::string word;     // upper case
  WatchAction action;
  std::string temp_dir;  // for scratch scripts, "/" ended
  std::string shell;     // the command processor
  bool use_inotify = true;
};

// A script gets at most this many REXX arguments, itself included; the
// script runner then passes the first kInterpreterArgumentLimit.
inline constexpr std::size_t kScriptArgumentLimit = 100;

// Starts the watcher's thread; false when none could be had.
bool StartWatcher(WatchRequest request);

// The waits, each returning false when the process is ending. A window wait
// gives the window found (0 after DESTROYED).
bool WaitForWindowState(const WatchRequest& request, platform::HWND* found);
bool WaitForFileState(const WatchRequest& request);
bool WaitForDirState(const WatchRequest& request);

// The listing a directory watch compares: the command processor's output
// without its last (free-space) line; nullopt when it failed or timed out.
std::optional<std::string> DirListing(const std::string& shell, const std::string& directory);
// The command behind it, the directory quoted for the shell.
std::string DirListingCommand(const std::string& directory);

}  // namespace scripts
