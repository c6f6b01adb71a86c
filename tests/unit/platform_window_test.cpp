// The X connections of the package on a private Xvfb: no X error and no
// lost server ends the process; errors are caught by the scope that sent
// the request; window calls on vanished windows fail quietly; a lost
// server is replaced on the next call.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "env_guard.h"
#include "private_x_server.h"

// After GoogleTest: Xlib defines None and Bool as macros.
#include "platform/x11_internal.h"
#include <X11/Xutil.h>

namespace {

using testing_support::Child;
using testing_support::EnvGuard;
using testing_support::PrivateXServer;

// Mapping this id makes the server answer with a BadWindow error, which is how the error tests
// below produce one on demand.
constexpr Window kNoSuchWindow = 0x3FFFFFF;

// A window of a connection of the test's own, destroyed at once.
Window VanishedWindow(Display* display) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, window);
  // Requests are only queued until something flushes them. The round trip makes sure the server
  // has destroyed the window before its id is returned, so another connection cannot still find
  // it.
  XSync(display, False);
  return window;
}

TEST(X11Errors, ErrorsOfOwnConnectionsNeverEndTheProcess) {
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  // Xlib's default handler exits with 1: outside any trap, and while
  // another thread's trap begins and ends, the process goes on.
  Child child([&] {
    EnvGuard display_env("DISPLAY", server.name());
    bool lost = false;
    const platform::x11::OwnDisplay own(lost);
    if (own.get() == nullptr) return 3;
    Display* other = XOpenDisplay(server.name().c_str());
    // The trap on the other connection opens and closes before the bad request goes out on this
    // one, so the errors arrive with no trap in force. Status 0 is returned only after all 200
    // rounds.
    for (int i = 0; i < 200; ++i) {
      { const platform::x11::IgnoredErrors ignored(other); }
      XMapWindow(own.get(), kNoSuchWindow);
      // XMapWindow gets no reply, so its error becomes known only with a later round trip. XSync
      // has it delivered within the same round.
      XSync(own.get(), False);
    }
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

TEST(X11Errors, TrapCatchesTheErrorsOfItsOwnRequests) {
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  EnvGuard display_env("DISPLAY", server.name());
  bool lost = false;
  const platform::x11::OwnDisplay own(lost);
  ASSERT_NE(nullptr, own.get());
  Display* display = own.get();
  {
    const platform::x11::ErrorTrap trap(display);
    XSync(display, False);
    EXPECT_FALSE(trap.failed());
    XMapWindow(display, kNoSuchWindow);
    // Without this round trip failed() could be read before the server's error has come in.
    XSync(display, False);
    EXPECT_TRUE(trap.failed());
  }
  // An error sent before a trap began is not that trap's.
  XMapWindow(display, kNoSuchWindow);
  // No XSync separates the map above from this trap, so the error can still arrive while the trap
  // is alive. It has to be told apart by the request it belongs to, not by when it comes in.
  const platform::x11::ErrorTrap later(display);
  XSync(display, False);
  EXPECT_FALSE(later.failed());
}

// Each case in a process of its own: the shared connection outlives a test
// and its server.
TEST(WindowLayer, VanishedAndBogusWindowsFailQuietly) {
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  Child child([&] {
    setenv("DISPLAY", server.name().c_str(), 1);
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr) return 3;
    const platform::HWND gone = static_cast<platform::HWND>(VanishedWindow(display));
    // One bit for each kind of check, shared by the three windows, so the status tells which call
    // misbehaved.
    int failed = 0;
    // The first id was a window a moment ago. 0xFFFFFFFB has its top three bits set, which the X
    // protocol keeps clear in resource ids.
    for (const platform::HWND window : {gone, platform::HWND{0xFFFFFFFB}, platform::HWND{12345}}) {
      platform::SWP position;
      // A failed WinQueryWindowPos is expected to write 0 over this; 99 would show that the struct
      // was left untouched.
      position.x = 99;
      if (platform::IsWindow(window)) failed |= 1 << 0;
      if (!platform::GetWindowText(window).empty()) failed |= 1 << 1;
      if (platform::SetWindowText(window, "x")) failed |= 1 << 2;
      if (platform::WinQueryWindowPos(window, &position) || position.x != 0) failed |= 1 << 3;
      if (platform::WinSetWindowPos(window, 0, 1, 1, 10, 10,
                                    platform::SWP_MOVE | platform::SWP_SIZE))
        failed |= 1 << 4;
      if (platform::SetForegroundWindow(window)) failed |= 1 << 5;
      if (platform::TopLevelAncestor(window) != 0) failed |= 1 << 6;
      // The result needs a slot even for a window that is gone: the lookup by index 0 expects an
      // empty optional there, not a shorter list.
      if (platform::WindowTexts({window}, 1023)[0].has_value()) failed |= 1 << 7;
    }
    // The desktop does exist, so this shows that the errors above did not cost the shared
    // connection.
    if (!platform::IsWindow(platform::GetDesktopWindow())) failed |= 1 << 8;
    // Adding 10 keeps a failed check apart from the early return of 3: bit 1 alone gives 12.
    return failed == 0 ? 0 : 10 + failed;
  });
  EXPECT_EQ(0, child.Wait());
}

TEST(WindowLayer, LostServerFailsAtOnceAndIsReplaced) {
  Child child([] {
    // Stop() reaps Xvfb with waitpid, which works only in the process that forked it, so both
    // servers are started in here.
    PrivateXServer first;
    if (first.name().empty()) return 3;
    setenv("DISPLAY", first.name().c_str(), 1);
    // This call opens the shared connection, so that stopping the server cuts a live one.
    if (platform::GetDesktopWindow() == 0) return 4;
    first.Stop();
    const auto start = std::chrono::steady_clock::now();
    // DISPLAY still names the dead server, so a new connection cannot succeed either and both
    // calls have to come back empty.
    if (platform::IsWindow(platform::GetDesktopWindow()) || !platform::TopLevelWindows().empty())
      return 5;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) return 6;
    PrivateXServer second;
    // From here on a fresh connection can succeed, and the next call has to make it without being
    // told of the change.
    setenv("DISPLAY", second.name().c_str(), 1);
    if (!platform::IsWindow(platform::GetDesktopWindow())) return 7;
    unsetenv("DISPLAY");
    return 0;
  });
  EXPECT_EQ(0, child.Wait());
}

// openbox on the display, once it holds the window manager selection.
pid_t StartOpenbox(Display* display, const std::string& name) {
  // The pid is returned even if openbox did not start; the caller then sees it from a window that
  // gets no frame. The caller also has to kill and reap the process.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", name.c_str(), 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    // Reached only if openbox could not be executed. _exit leaves the copied exit handlers and
    // stream buffers of the parent alone.
    _exit(127);
  }
  const Atom selection = XInternAtom(display, "WM_S0", False);
  // Waits at most 500 times 10 ms, about 5 s, for the selection to have an owner.
  for (int i = 0; i < 500 && XGetSelectionOwner(display, selection) == 0; ++i) usleep(10000);
  return pid;
}

bool HasProperty(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The type stays 0 (None) only for a property that does not exist, so existence can be told
  // without looking at the value; one 32-bit unit is asked for.
  XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return type != 0;
}

// Under a window manager: the client is found from its children and from
// its frame, never the frame itself; its parent is the desktop.
TEST(WindowLayer, TopLevelAncestorIsTheClientUnderAWindowManager) {
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  Child child([&] {
    setenv("DISPLAY", server.name().c_str(), 1);
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr) return 3;
    const pid_t openbox = StartOpenbox(display, server.name());
    const Window root = DefaultRootWindow(display);
    // openbox holds the selection before it has finished starting, and a
    // window mapped meanwhile may never be managed: a new one until one is.
    Window client = 0, inner = 0;
    // A round waits up to 100 times 10 ms for the frame, so ten rounds take about 10 s at most.
    for (int attempt = 0; attempt < 10; ++attempt) {
      client = XCreateSimpleWindow(display, root, 50, 50, 200, 100, 0, 0, 0);
      // The two names differ in case so that the GetClassName check can tell the class, "Tw", from
      // the instance name.
      XClassHint hint{const_cast<char*>("tw"), const_cast<char*>("Tw")};
      XSetClassHint(display, client, &hint);
      inner = XCreateSimpleWindow(display, client, 5, 5, 20, 20, 0, 0, 0);
      XMapWindow(display, inner);
      XMapWindow(display, client);
      XSync(display, False);
      // The window manager puts _NET_FRAME_EXTENTS on a window it manages, so the property is the
      // sign that framing has happened.
      for (int i = 0; i < 100 && !HasProperty(display, client, "_NET_FRAME_EXTENTS"); ++i)
        usleep(10000);
      if (HasProperty(display, client, "_NET_FRAME_EXTENTS")) break;
      // Destroying the client takes its child window with it, so the next round starts with
      // neither.
      XDestroyWindow(display, client);
    }
    Window parent = 0, unused = 0, *children = nullptr;
    unsigned count = 0;
    // A managed client has been reparented, so the parent reported here is the frame and not the
    // root.
    XQueryTree(display, client, &unused, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    int x = 0, y = 0;
    // Point (10, 10) is the middle of the 20 by 20 inner window. Translating it gives root
    // coordinates wherever the manager placed the frame.
    XTranslateCoordinates(display, inner, root, 10, 10, &x, &y, &unused);
    const auto h = [](Window window) { return static_cast<platform::HWND>(window); };
    int failed = 0;
    if (parent == root) failed |= 1 << 0;  // not framed
    if (platform::TopLevelAncestor(h(inner)) != h(client)) failed |= 1 << 1;
    if (platform::TopLevelAncestor(h(client)) != h(client)) failed |= 1 << 2;
    if (platform::TopLevelAncestor(h(parent)) != h(client)) failed |= 1 << 3;
    if (platform::GetParent(h(client)) != h(root) || platform::GetParent(h(inner)) != h(client))
      failed |= 1 << 4;
    // The innermost window at the point is expected, although the client and its frame cover the
    // same point.
    if (platform::WindowFromPoint(x, y) != h(inner)) failed |= 1 << 5;
    if (platform::GetClassName(h(client)) != "Tw") failed |= 1 << 6;
    if (platform::GetSystemMetrics(platform::SM_CYCAPTION) <= 0) failed |= 1 << 7;
    if (!platform::IsWindowVisible(h(client))) failed |= 1 << 8;
    XWarpPointer(display, 0, root, 0, 0, 0, 0, 123, 45);
    // The package asks over its own connection, so the server must have moved the pointer before
    // GetCursorPos is called.
    XSync(display, False);
    std::int32_t pointer_x = 0, pointer_y = 0;
    if (!platform::GetCursorPos(&pointer_x, &pointer_y) || pointer_x != 123 || pointer_y != 45)
      failed |= 1 << 10;
    XWithdrawWindow(display, client, DefaultScreen(display));
    XSync(display, False);
    // The manager handles the withdrawal in its own time, so the change is polled for up to 1 s
    // before it counts as a failure.
    for (int i = 0; i < 100 && platform::IsWindowVisible(h(client)); ++i) usleep(10000);
    if (platform::IsWindowVisible(h(client))) failed |= 1 << 9;
    kill(openbox, SIGKILL);
    waitpid(openbox, nullptr, 0);
    return failed == 0 ? 0 : 10 + failed;
  });
  EXPECT_EQ(0, child.Wait(30));
}

// Threads share the connection while windows come and go under them.
TEST(WindowLayer, ThreadsCallAtOnceWhileWindowsVanish) {
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  Child child([&] {
    setenv("DISPLAY", server.name().c_str(), 1);
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr) return 3;
    // The threads hold references to these locals, so they are joined before the lambda returns.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
      callers.emplace_back([&] {
        while (!done) {
          const std::vector<platform::HWND> windows = platform::TopLevelWindows();
          platform::WindowTexts(windows, 1023);
          platform::SWP position;
          // A listed window may be gone by now, so the answers are ignored; what counts is that
          // the calls return.
          for (const platform::HWND window : windows) platform::WinQueryWindowPos(window, &position);
          // The desktop does not vanish, so a failure here means that another window's error or a
          // lost connection spoiled this call.
          if (!platform::IsWindow(platform::GetDesktopWindow())) ++wrong;
        }
      });
    for (int i = 0; i < 300; ++i) {
      const Window window =
          XCreateSimpleWindow(display, DefaultRootWindow(display), i, i, 20, 20, 0, 0, 0);
      XStoreName(display, window, "come and go");
      XMapWindow(display, window);
      // Makes the window exist on the server before it is destroyed, so that the threads have a
      // chance to list it.
      XSync(display, False);
      XDestroyWindow(display, window);
    }
    XSync(display, False);
    done = true;
    for (std::thread& caller : callers) caller.join();
    return wrong == 0 ? 0 : 1;
  });
  EXPECT_EQ(0, child.Wait(60));
}

TEST(WindowLayer, NoDisplayFailsAtOnce) {
  Child child([] {
    unsetenv("DISPLAY");
    const auto start = std::chrono::steady_clock::now();
    platform::SWP position;
    // The chain stops at the first call that wrongly succeeds. When all five fail as they should,
    // all five have run and the time limit covers them together.
    const bool any = platform::IsWindow(1) || platform::GetForegroundWindow() != 0 ||
                     platform::WinQueryWindowPos(1, &position) ||
                     !platform::TopLevelWindows().empty() ||
                     platform::WinQuerySysValue(platform::SV_CYSCREEN) != 0;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) return 6;
    return any ? 1 : 0;
  });
  EXPECT_EQ(0, child.Wait());
}

}  // namespace
