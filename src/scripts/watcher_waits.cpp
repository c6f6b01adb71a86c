// The watchers' waits. File and directory waits look every 200 ms (a stat)
// and at once when inotify reports something on the path or on its name in
// the parent; the decision is always made from what the look finds, except
// that an event showing the awaited removal or creation itself counts even
// when the name is back before the look.
#include <memory>

#include "dirs/directories.h"
#include "files/wholefile.h"
#include "platform/command_output.h"
#include "platform/files.h"
#include "platform/path_stamps.h"
#include "platform/watch_events.h"
#include "scripts/watchers.h"
#include "windows/windows.h"

namespace scripts {
namespace {

using namespace platform;

constexpr std::uint32_t kPollMs = 200;
constexpr std::uint32_t kListingTimeoutMs = 10000;

// The path and its name in the parent directory, watched together, so that
// a removal, a rename or a replacement is seen whichever inode it touches.
class PathWatch {
 public:
  PathWatch(const std::string& path, bool use_inotify, std::uint32_t self_wanted,
            std::uint32_t entry_wanted)
      : waiter_(NewWatchWaiter(use_inotify)) {
    self_.path = path;
    self_.wanted = self_wanted;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= path.size()) return;
    entry_.path = slash == 0 ? "/" : path.substr(0, slash);
    entry_.entry = path.substr(slash + 1);
    entry_.wanted = entry_wanted;
  }
  ~PathWatch() {
    DisarmWatchPoint(*waiter_, self_);
    DisarmWatchPoint(*waiter_, entry_);
  }
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // One interval, or less when an event says to look.
  std::uint32_t Wait() { return WaitForWatchBits(*waiter_, kPollMs); }
  // Arms what can be armed now (a parent made later, a replaced path);
  // one stat each otherwise.
  void Arm() {
    if (self_.wanted != 0) ArmWatchPoint(*waiter_, self_);
    if (!entry_.entry.empty()) ArmWatchPoint(*waiter_, entry_);
  }

 private:
  std::shared_ptr<WatchWaiter> waiter_;
  WatchPoint self_, entry_;
};

using ExistsFn = bool (*)(const std::string&);

bool FileExists(const std::string& path) { return files::IsExistingFile(path); }
bool DirectoryExists(const std::string& path) { return dirs::IsDirectory(path); }

// Waits while `exists` answers `present`; an event of `transition` ends the
// wait too. False when the process is ending.
bool WaitWhile(PathWatch& watch, const std::string& path, ExistsFn exists, bool present,
               std::uint32_t transition) {
  for (;;) {
    watch.Arm();
    if (exists(path) != present) return true;
    const std::uint32_t bits = watch.Wait();
    if (bits & kWatchStop) return false;
    if (bits & transition) return true;
  }
}

// Creation and removal concern the name: only its events in the parent
// count (a file replaced by a rename destroys the old inode, not the name).
bool CreationWatch(const std::string& path, bool use_inotify, ExistsFn exists) {
  PathWatch watch(path, use_inotify, 0, kWatchAppeared | kWatchVanished);
  return WaitWhile(watch, path, exists, true, kWatchVanished) &&
         WaitWhile(watch, path, exists, false, kWatchAppeared);
}

bool RemovalWatch(const std::string& path, bool use_inotify, ExistsFn exists) {
  PathWatch watch(path, use_inotify, 0, kWatchAppeared | kWatchVanished);
  return WaitWhile(watch, path, exists, false, kWatchAppeared) &&
         WaitWhile(watch, path, exists, true, kWatchVanished);
}

// A file's change: any field of its find record, its access time included.
bool FileChangeWatch(const std::string& path, bool use_inotify) {
  const std::uint32_t attributes = GetFileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  PathWatch watch(path, use_inotify, kWatchVanished | kWatchChanged | kWatchRead,
                  kWatchAppeared | kWatchVanished);
  watch.Arm();
  const std::optional<PathStamp> first = StampPath(path, true);
  if (!first) return true;
  for (;;) {
    const std::uint32_t bits = watch.Wait();
    watch.Arm();
    if (bits & kWatchStop) return false;
    if (bits & kWatchVanished) return true;
    const std::optional<PathStamp> now = StampPath(path, true);
    if (!now || *now != *first) return true;
  }
}

// A directory's change: its record (without its access time, which the
// watcher's own listing moves) or its listing. The listing runs only when
// an event or the stat pass over the entries says something may differ.
bool DirChangeWatch(const WatchRequest& request) {
  const std::string& path = request.subject;
  const std::uint32_t attributes = GetFileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  PathWatch watch(path, request.use_inotify, kWatchVanished | kWatchChanged,
                  kWatchAppeared | kWatchVanished);
  watch.Arm();
  std::optional<std::string> base = DirListing(request.shell, path);
  const std::optional<PathStamp> first = StampPath(path, false);
  std::uint64_t digest = DirectoryDigest(path);
  if (!first) return true;
  for (;;) {
    const std::uint32_t bits = watch.Wait();
    watch.Arm();
    if (bits & kWatchStop) return false;
    const std::optional<PathStamp> now = StampPath(path, false);
    if (!now || *now != *first) return true;
    const std::uint64_t seen = DirectoryDigest(path);
    if (!(bits & (kWatchChanged | kWatchAppeared | kWatchVanished | kWatchLook)) && seen == digest)
      continue;
    const std::optional<std::string> listing = DirListing(request.shell, path);
    if (WatchWaitsStopped()) return false;
    if (!listing) continue;
    digest = seen;
    if (!base) base = listing;
    else if (*listing != *base) return true;
  }
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Sleeps one interval; false when the process is ending.
bool Pause(WatchWaiter& waiter) { return !(WaitForWatchBits(waiter, kPollMs) & kWatchStop); }

HWND SearchWindow(const WatchRequest& request) {
  windows::WindowSearch search;
  search.titlePrefix = request.subject;
  if (!request.child.empty()) search.childPrefix = request.child;
  search.needChild = true;
  windows::FindTopLevelWindow(search);
  return search.foundHandle;
}

// Searches every interval until a window is found.
bool WaitForWindow(const WatchRequest& request, WatchWaiter& waiter, HWND* found) {
  while ((*found = SearchWindow(request)) == 0)
    if (!Pause(waiter)) return false;
  return true;
}

bool WaitForNoWindow(const WatchRequest& request, WatchWaiter& waiter) {
  while (SearchWindow(request) != 0)
    if (!Pause(waiter)) return false;
  return true;
}

}  // namespace

std::string DirListingCommand(const std::string& directory) {
  const std::string quoted = ShellQuoted(directory);
  return "LC_ALL=C ls -lAn --time-style=full-iso -- " + quoted + " && df -Pk -- " + quoted +
         " | tail -n 1";
}

std::optional<std::string> DirListing(const std::string& shell, const std::string& directory) {
  if (WatchWaitsStopped()) return std::nullopt;
  std::optional<std::string> text = RunCommandForOutput(
      shell, DirListingCommand(directory), kListingTimeoutMs, [] { return WatchWaitsStopped(); });
  if (!text) return std::nullopt;
  const std::size_t end = text->size() < 2 ? std::string::npos : text->rfind('\n', text->size() - 2);
  text->resize(end == std::string::npos ? 0 : end);
  return text;
}

bool WaitForFileState(const WatchRequest& request) {
  const std::string& path = request.subject;
  const std::string& word = request.word;
  if (word == "CHANGED" && !FileExists(path)) return CreationWatch(path, request.use_inotify, FileExists);
  if (word == "CREATED") return CreationWatch(path, request.use_inotify, FileExists);
  if (word == "DESTROYED") return RemovalWatch(path, request.use_inotify, FileExists);
  return FileChangeWatch(path, request.use_inotify);
}

bool WaitForDirState(const WatchRequest& request) {
  const std::string& path = request.subject;
  const std::string& word = request.word;
  if (word == "CHANGED" && !DirectoryExists(path))
    return CreationWatch(path, request.use_inotify, DirectoryExists);
  if (word == "CREATED") return CreationWatch(path, request.use_inotify, DirectoryExists);
  if (word == "DESTROYED") return RemovalWatch(path, request.use_inotify, DirectoryExists);
  return DirChangeWatch(request);
}

bool WaitForWindowState(const WatchRequest& request, HWND* found) {
  const std::shared_ptr<WatchWaiter> waiter = NewWatchWaiter(false);
  *found = 0;
  const std::string& word = request.word;
  if (word == "DESTROYED") {
    const bool done = WaitForWindow(request, *waiter, found) && WaitForNoWindow(request, *waiter);
    *found = 0;
    return done;
  }
  if (word == "CREATED")
    return WaitForNoWindow(request, *waiter) && WaitForWindow(request, *waiter, found);
  if (!WaitForWindow(request, *waiter, found)) return false;
  const bool want_visible = word != "INVISIBLE";
  while (IsWindowVisible(*found) != want_visible)
    if (!Pause(*waiter)) return false;
  return true;
}

}  // namespace scripts
