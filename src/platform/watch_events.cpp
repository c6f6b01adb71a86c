/*
 * Turns inotify events into bits that waiting threads collect. Arming a point enters it in one
 * process-wide registry, which maps a kernel watch to the points using it. A detached reader
 * thread, started when the first watch is needed, looks events up in that map and posts the
 * resulting bits to the waiters behind the points. The registry lock guards the map and the
 * points' watch numbers; where both locks are held, it is taken before a waiter's own. Once waits
 * are stopped, every wait returns at once with the stop bit.
 */
#include "platform/watch_events.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/threads.h"

namespace platform {

struct WatchWaiter {
  bool use_inotify = false;
  std::mutex lock;
  std::condition_variable changed;
  std::uint32_t seen = 0;
};

namespace {

// Both pointers are borrowed, so a point must be disarmed before it or its waiter goes away.
struct WatchUse {
  WatchWaiter* waiter;
  WatchPoint* point;
};

struct WatchEntry {
  std::uint32_t mask = 0;
  std::vector<WatchUse> users;
};

// Never destroyed: the reader thread and the watchers may run at process end.
struct Registry {
  std::mutex lock;
  int fd = -1;
  bool unavailable = false;
  std::map<int, WatchEntry> watches;
  std::set<WatchWaiter*> waiters;
};

std::atomic<bool> stopped{false};

Registry& TheRegistry() {
  static Registry& registry = *new Registry;
  return registry;
}

void Post(WatchWaiter& waiter, std::uint32_t bits) {
  {
    const std::lock_guard hold(waiter.lock);
    // Bits pile up until the next wait collects them, so events arriving between two waits are
    // merged, not lost.
    waiter.seen |= bits;
  }
  waiter.changed.notify_all();
}

std::uint32_t KernelMask(const WatchPoint& point) {
  const bool entry = !point.entry.empty();
  std::uint32_t mask = 0;
  if (point.wanted & kWatchAppeared) mask |= IN_CREATE | IN_MOVED_TO;
  if (point.wanted & kWatchVanished)
    mask |= entry ? IN_DELETE | IN_MOVED_FROM : IN_DELETE_SELF | IN_MOVE_SELF;
  if (point.wanted & kWatchChanged) {
    mask |= IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
    if (!entry) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  }
  if (point.wanted & kWatchRead) mask |= IN_ACCESS;
  return mask;
}

std::uint32_t EntryBits(std::uint32_t mask) {
  std::uint32_t bits = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) bits |= kWatchAppeared;
  if (mask & (IN_DELETE | IN_MOVED_FROM)) bits |= kWatchVanished;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) bits |= kWatchChanged;
  if (mask & IN_ACCESS) bits |= kWatchRead;
  return bits;
}

// What one event means for one point. On the path itself, an event naming
// an entry is a change of the directory's entries.
std::uint32_t EventBits(const inotify_event& event, const WatchPoint& point) {
  std::uint32_t bits = 0;
  if (!point.entry.empty()) {
    // The watch covers the whole directory, so events for its other entries arrive here too.
    if (event.len == 0 || point.entry != event.name) return 0;
    bits = EntryBits(event.mask);
  } else if (event.len > 0) {
    const std::uint32_t entry_bits = EntryBits(event.mask);
    // A file created in the directory yields kWatchAppeared from EntryBits, but for the directory
    // itself that becomes kWatchChanged; reads pass through as they are.
    bits = (entry_bits & ~kWatchRead ? kWatchChanged : 0) | (entry_bits & kWatchRead);
  } else {
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) bits |= kWatchVanished;
    if (event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) bits |= kWatchChanged;
    if (event.mask & IN_ACCESS) bits |= kWatchRead;
  }
  // Points sharing a watch also receive events that only another point asked for.
  return bits & point.wanted;
}

// The kernel dropped the watch (its inode is gone): its users add it again
// when they next look.
void DropWatch(Registry& registry, int watch) {
  const auto found = registry.watches.find(watch);
  if (found == registry.watches.end()) return;
  for (const WatchUse& use : found->second.users) {
    use.point->watch = -1;
    Post(*use.waiter, kWatchLook);
  }
  registry.watches.erase(found);
}

void RouteEvent(Registry& registry, const inotify_event& event) {
  const std::lock_guard hold(registry.lock);
  // The kernel has discarded events and cannot say which, so every waiter is told to look for
  // itself.
  if (event.mask & IN_Q_OVERFLOW) {
    for (WatchWaiter* waiter : registry.waiters) Post(*waiter, kWatchLook);
    return;
  }
  // This also follows inotify_rm_watch in RemoveUse; the entry is already erased by then, and
  // DropWatch finds nothing.
  if (event.mask & IN_IGNORED) {
    DropWatch(registry, event.wd);
    return;
  }
  const auto found = registry.watches.find(event.wd);
  if (found == registry.watches.end()) return;
  for (const WatchUse& use : found->second.users)
    if (const std::uint32_t bits = EventBits(event, *use.point)) Post(*use.waiter, bits);
}

void ReadEvents(int fd) {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      RouteEvent(TheRegistry(), *event);
      // Records vary in length: len counts the name with its padding and is 0 when there is no
      // name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// The instance and its reader, made on first use; once they cannot be had,
// every watcher polls.
bool EnsureInstance(Registry& registry) {
  if (registry.fd >= 0) return true;
  if (registry.unavailable) return false;
  const int fd = inotify_init1(IN_CLOEXEC);
  // Nothing is watched until registry.fd is set, so the reader can start first; if it cannot, the
  // descriptor is closed and the failure is remembered.
  if (fd < 0 || !StartPackageThread([fd] { ReadEvents(fd); })) {
    if (fd >= 0) close(fd);
    registry.unavailable = true;
    return false;
  }
  registry.fd = fd;
  return true;
}

void RemoveUse(Registry& registry, WatchPoint& point) {
  const auto found = registry.watches.find(point.watch);
  point.watch = -1;
  if (found == registry.watches.end()) return;
  std::vector<WatchUse>& users = found->second.users;
  std::erase_if(users, [&](const WatchUse& use) { return use.point == &point; });
  // Other points may still rely on the kernel watch; it goes only with its last user.
  if (!users.empty()) return;
  inotify_rm_watch(registry.fd, found->first);
  registry.watches.erase(found);
}

}  // namespace

std::shared_ptr<WatchWaiter> NewWatchWaiter(bool use_inotify) {
  auto* waiter = new WatchWaiter;
  waiter->use_inotify = use_inotify;
  Registry& registry = TheRegistry();
  {
    const std::lock_guard hold(registry.lock);
    registry.waiters.insert(waiter);
  }
  // Leaving the set under the registry lock, before the delete, keeps an overflow or a stop from
  // posting to a freed waiter.
  return std::shared_ptr<WatchWaiter>(waiter, [](WatchWaiter* gone) {
    Registry& owner = TheRegistry();
    {
      const std::lock_guard hold(owner.lock);
      owner.waiters.erase(gone);
    }
    delete gone;
  });
}

bool ArmWatchPoint(WatchWaiter& waiter, WatchPoint& point) {
  if (!waiter.use_inotify) return false;
  struct stat info{};
  const bool exists = stat(point.path.c_str(), &info) == 0;
  Registry& registry = TheRegistry();
  const std::lock_guard hold(registry.lock);
  // The path may now lead to another file, as after a rename over it. A different device or inode
  // means the old watch follows the wrong file, so it is dropped and a new one added.
  if (point.watch >= 0 && exists && info.st_dev == point.device && info.st_ino == point.inode)
    return true;
  if (point.watch >= 0) RemoveUse(registry, point);
  if (!exists || !EnsureInstance(registry)) return false;
  const std::uint32_t mask = KernelMask(point);
  // inotify returns the same watch number for a second path to one inode. Without IN_MASK_ADD the
  // new mask would replace the one earlier users need.
  const int watch = inotify_add_watch(registry.fd, point.path.c_str(), mask | IN_MASK_ADD);
  if (watch < 0) return false;
  WatchEntry& entry = registry.watches[watch];
  entry.mask |= mask;
  entry.users.push_back({&waiter, &point});
  point.watch = watch;
  point.device = info.st_dev;
  point.inode = info.st_ino;
  return true;
}

void DisarmWatchPoint(WatchWaiter&, WatchPoint& point) {
  Registry& registry = TheRegistry();
  const std::lock_guard hold(registry.lock);
  if (point.watch >= 0) RemoveUse(registry, point);
}

std::uint32_t WaitForWatchBits(WatchWaiter& waiter, std::uint32_t timeout_ms) {
  std::unique_lock hold(waiter.lock);
  // The predicate is checked under the waiter's lock, so bits posted before the wait end it
  // immediately. A plain timeout returns 0.
  waiter.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                          [&] { return waiter.seen != 0 || stopped.load(); });
  std::uint32_t bits = waiter.seen;
  waiter.seen = 0;
  if (stopped.load()) bits |= kWatchStop;
  return bits;
}

void PostWatchBits(WatchWaiter& waiter, std::uint32_t bits) { Post(waiter, bits); }

void StopWatchWaits() {
  // Set before the posts, so a waiter registered too late for the loop still sees the flag in its
  // own wait.
  stopped.store(true);
  Registry& registry = TheRegistry();
  const std::lock_guard hold(registry.lock);
  for (WatchWaiter* waiter : registry.waiters) Post(*waiter, kWatchStop);
}

bool WatchWaitsStopped() { return stopped.load(); }

}  // namespace platform
