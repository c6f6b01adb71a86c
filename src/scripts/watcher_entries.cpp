// REXX entries of the watchers. Each answers "0" at once and starts one
// watcher; a path or prefix longer than the argument limit starts none.
// Everything the watcher needs from the environment or the current
// directory is read here, on the calling thread.
#include <algorithm>
#include <string>

#include "files/names.h"
#include "files/wholefile.h"
#include "frame/entry.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "platform/text.h"
#include "scripts/script_runner.h"
#include "scripts/watchers.h"

namespace {

using scripts::WatchKind;
using scripts::WatchRequest;

// Set (to anything but empty) for tests: every watcher polls.
constexpr const char* kForcePollingVariable = "KORVAN_WATCH_POLL";

std::string CommandProcessor() {
  const std::string comspec = platform::EnvironmentValue("COMSPEC");
  return comspec.empty() ? std::string("/bin/sh") : comspec;
}

// The script, found like runrexxscript's, or else REXX text; then the
// arguments, up to the limit in all.
scripts::WatchAction ScriptAction(const frame::Args& args, std::size_t at) {
  scripts::WatchAction action;
  const std::string found =
      files::ResolveFileName(args[at], files::ResolveMode::kExisting, files::Search::kAlsoPath);
  action.script_is_file = !found.empty() && files::IsExistingFile(found);
  action.script = action.script_is_file ? found : args[at];
  const std::size_t limit =
      std::min(scripts::kScriptArgumentLimit - 1, scripts::kInterpreterArgumentLimit);
  for (std::size_t i = at + 1; i < args.count() && i - at <= limit; ++i)
    action.arguments.push_back(args.given(i) ? std::optional<std::string>(args[i]) : std::nullopt);
  return action;
}

WatchRequest BaseRequest(WatchKind kind) {
  WatchRequest request;
  request.kind = kind;
  request.temp_dir = platform::GetTempPath();
  request.shell = CommandProcessor();
  request.use_inotify = platform::EnvironmentValue(kForcePollingVariable).empty();
  return request;
}

// An empty path stays empty: no such file, as the watch words expect.
// Trailing "/" go, so that the name in its parent can be watched.
std::string AbsoluteWatchPath(const std::string& path) {
  if (path.empty()) return path;
  std::string absolute = platform::AbsolutePath(path);
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

void StartPathWatcher(const frame::Args& args, WatchKind kind) {
  if (args.cut(0)) return;
  WatchRequest request = BaseRequest(kind);
  request.subject = AbsoluteWatchPath(args[0]);
  request.word = platform::AsciiUpper(args[1]);
  request.action = ScriptAction(args, 2);
  scripts::StartWatcher(std::move(request));
}

bool StartWindowWatcher(const frame::Args& args, scripts::WatchAction action) {
  if (args.cut(0) || args.cut(1)) return false;
  WatchRequest request = BaseRequest(WatchKind::kWindow);
  request.subject = platform::AsciiUpper(args[0]);
  request.child = platform::AsciiUpper(args[1]);
  request.word = platform::AsciiUpper(args[2]);
  request.action = std::move(action);
  return scripts::StartWatcher(std::move(request));
}

}  // namespace

KORVAN_FUNCTION(whenwinchildsettitle, {.min_args = 4, .max_args = 4}) {
  scripts::WatchAction action;
  action.new_title = args[3];
  StartWindowWatcher(args, std::move(action));
  return "0";
}

KORVAN_FUNCTION(whenwinchildrunscript, {.min_args = 4, .max_args = frame::kAnyCount}) {
  StartWindowWatcher(args, ScriptAction(args, 3));
  return "0";
}

KORVAN_FUNCTION(whenfilerunscript, {.min_args = 3, .max_args = frame::kAnyCount}) {
  StartPathWatcher(args, WatchKind::kFile);
  return "0";
}

KORVAN_FUNCTION(whendirrunscript, {.min_args = 3, .max_args = frame::kAnyCount}) {
  StartPathWatcher(args, WatchKind::kDirectory);
  return "0";
}
