// The cursor keepers: X has no class cursors and cannot read a window's
// cursor back, so a keeper defines its font cursor on the kept top-level
// window and everything inside it, again every 200 ms (for windows made
// since), until SETCURSOR DEFAULT takes the definitions away or the window
// is destroyed.
#include <mutex>

#include "platform/hook.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "windows/input.h"

namespace windows {
namespace {

constexpr std::size_t kKeeperLimit = 101;
constexpr std::uint32_t kKeeperPeriodMs = 200;
constexpr int kDefaultCursor = -1;

struct KeeperPair {
  platform::HWND window = 0;  // 0: free
  int cursor = kDefaultCursor;
};

struct Keepers {
  std::mutex lock;
  KeeperPair pairs[kKeeperLimit];
  std::size_t running = 0;
};

// Keeper threads may still run at exit: never destroyed.
Keepers& keepers = *new Keepers;

void KeeperThread(KeeperPair* pair) {
  for (;;) {
    int cursor;
    {
      std::lock_guard hold(keepers.lock);
      cursor = pair->cursor;
    }
    if (cursor == kDefaultCursor || !platform::DefineCursorTree(pair->window, cursor)) break;
    platform::SleepMilliseconds(kKeeperPeriodMs);
  }
  platform::DefineCursorTree(pair->window, kDefaultCursor);
  std::lock_guard hold(keepers.lock);
  pair->window = 0;
  --keepers.running;
}

}  // namespace

void KeepCursor(int cursor, platform::HWND window) {
  std::lock_guard hold(keepers.lock);
  if (keepers.running >= kKeeperLimit) return;
  for (KeeperPair& pair : keepers.pairs) {
    if (pair.window != window) continue;
    pair.cursor = cursor;  // the running keeper takes it over; DEFAULT ends it
    return;
  }
  if (cursor == kDefaultCursor) return;
  for (KeeperPair& pair : keepers.pairs) {
    if (pair.window != 0) continue;
    // In effect when the call returns.
    if (!platform::DefineCursorTree(window, cursor)) return;
    pair = {window, cursor};
    ++keepers.running;
    if (!platform::StartPackageThread([&pair] { KeeperThread(&pair); })) {
      pair.window = 0;
      --keepers.running;
    }
    return;
  }
}

void SetCursorUnderPointer(std::string_view name) {
  const int cursor = platform::FontCursorShape(name);
  if (cursor == platform::kNoCursorName) return;
  std::int32_t x = 0, y = 0;
  if (!platform::GetCursorPos(&x, &y)) return;
  // The top-level window holding the one under the pointer; none over the desktop.
  const platform::HWND top = platform::TopLevelAncestor(platform::WindowFromPoint(x, y));
  if (top != 0) KeepCursor(cursor, top);
}

}  // namespace windows
