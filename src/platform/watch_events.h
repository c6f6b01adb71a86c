#pragma once
// What wakes a watcher: inotify events on the paths it watches, a post from
// another thread, or the process ending. The watcher always decides by
// looking at the file system itself; an event only says when to look.
//
// One inotify instance serves every watcher of the process (the per-user
// limit on instances is small). A watch belongs to the inode, not to the
// one who added it: adding the same directory twice gives the same watch
// number. So each watch number keeps its users and the union of their
// masks, every event goes to every user whose point it concerns, and a
// watch is removed only when its last user leaves.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What a point reports; kWatchLook when events may have been lost (a queue
// overflow, a watch the kernel dropped), kWatchPosted for Post, kWatchStop
// once the process is ending.
inline constexpr std::uint32_t kWatchAppeared = 1;  // the name created or moved in
inline constexpr std::uint32_t kWatchVanished = 2;  // the name or the path itself removed or moved away
inline constexpr std::uint32_t kWatchChanged = 4;   // written, attributes, or (a directory) its entries
inline constexpr std::uint32_t kWatchRead = 8;      // read
inline constexpr std::uint32_t kWatchLook = 16;
inline constexpr std::uint32_t kWatchPosted = 32;
inline constexpr std::uint32_t kWatchStop = 64;

struct WatchWaiter;

// One place a watcher listens at: the path itself (`entry` empty: every
// event of its inode, a directory's entries included) or one entry of the
// directory `path` (events naming `entry` only).
struct WatchPoint {
  std::string path;
  std::string entry;
  std::uint32_t wanted = 0;
  // Kept by the layer: the watch number and the inode it was added for.
  int watch = -1;
  std::uint64_t device = 0, inode = 0;
};

// With `use_inotify` false the waiter is a plain interruptible timer.
std::shared_ptr<WatchWaiter> NewWatchWaiter(bool use_inotify);

// Adds the point's watch, or adds it again when the path now names another
// inode (replaced, or a parent that did not exist before); cheap otherwise
// (one stat). False when it is not watched (no inotify, no such path).
bool ArmWatchPoint(WatchWaiter& waiter, WatchPoint& point);
// Leaves the watch; the watch itself goes with its last user.
void DisarmWatchPoint(WatchWaiter& waiter, WatchPoint& point);

// The bits seen since the last call, waiting up to `timeout_ms` for the
// first; 0 when the time ran out. kWatchStop once the process is ending.
std::uint32_t WaitForWatchBits(WatchWaiter& waiter, std::uint32_t timeout_ms);
// Wakes the waiter with `bits` (from any thread).
void PostWatchBits(WatchWaiter& waiter, std::uint32_t bits);

// From now on every wait answers kWatchStop at once.
void StopWatchWaits();
bool WatchWaitsStopped();

}  // namespace platform
