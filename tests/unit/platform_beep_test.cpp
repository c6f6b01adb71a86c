// The beep on a private Xvfb: the bell rings at the pitch and duration asked
// for, the user's bell settings come back, and the call lasts about the
// duration; without a display it still lasts the duration; frequencies out
// of range fail at once.
#include "platform/beep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "child_process.h"
#include "env_guard.h"
#include "private_x_server.h"

// After GoogleTest: Xlib defines None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::EnvGuard;
using testing_support::PrivateXServer;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

struct BellSettings {
  int pitch = 0, duration = 0;
};

BellSettings ReadBellSettings(Display* display) {
  XKeyboardState state{};
  XGetKeyboardControl(display, &state);
  return {static_cast<int>(state.bell_pitch), static_cast<int>(state.bell_duration)};
}

// The next bell the server announces within a second, if any.
std::optional<XkbBellNotifyEvent> NextBell(Display* display, int xkb_event) {
  const auto start = Clock::now();
  while (MillisecondsSince(start) < 1000) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      const auto& any = reinterpret_cast<const XkbAnyEvent&>(event);
      if (event.type == xkb_event && any.xkb_type == XkbBellNotify)
        return reinterpret_cast<const XkbBellNotifyEvent&>(event);
    }
    usleep(5000);
  }
  return std::nullopt;
}

TEST(Beep, RingsTheXBellAndRestoresTheSettings) {
  PrivateXServer server("320x240x24");
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  EnvGuard display_env("DISPLAY", server.name());
  Display* display = XOpenDisplay(server.name().c_str());
  ASSERT_NE(display, nullptr);
  int xkb_event = 0, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
  ASSERT_TRUE(XkbQueryExtension(display, &opcode, &xkb_event, &xkb_error, &major, &minor));
  XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XKeyboardControl user{};
  user.bell_pitch = 123;
  user.bell_duration = 77;
  XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &user);
  XSync(display, False);

  const auto start = Clock::now();
  EXPECT_TRUE(platform::Beep(880, 150));
  const long elapsed = MillisecondsSince(start);
  EXPECT_GE(elapsed, 140);
  EXPECT_LT(elapsed, 3000);

  const std::optional<XkbBellNotifyEvent> bell = NextBell(display, xkb_event);
  ASSERT_TRUE(bell.has_value()) << "no bell rang";
  EXPECT_EQ(bell->pitch, 880);
  EXPECT_EQ(bell->duration, 150);
  const BellSettings after = ReadBellSettings(display);
  EXPECT_EQ(after.pitch, 123);
  EXPECT_EQ(after.duration, 77);
  XCloseDisplay(display);
}

// Runs the body in a child process of its own session, so that it has no
// controlling terminal and no bell rings where the tests are watched.
int WithoutTerminal(const std::function<int()>& body) {
  testing_support::Child child([&] {
    setsid();
    return body();
  });
  return child.Wait();
}

TEST(Beep, WithoutADisplayStillLastsTheDuration) {
  for (const char* display : {"", ":65000"}) {
    SCOPED_TRACE(std::string("DISPLAY=\"") + display + "\"");
    EnvGuard display_env("DISPLAY", std::string(display));
    const int code = WithoutTerminal([] {
      const auto start = Clock::now();
      if (!platform::Beep(440, 60)) return 1;
      const long elapsed = MillisecondsSince(start);
      return elapsed < 55 ? 2 : elapsed >= 3000 ? 3 : 0;
    });
    EXPECT_EQ(code, 0) << "1: failed, 2: too short, 3: too long";
  }
}

TEST(Beep, FrequencyOutOfRangeIsSilentForTheDuration) {
  EnvGuard display_env("DISPLAY", std::nullopt);
  const int code = WithoutTerminal([] {
    for (const std::uint32_t frequency : {0u, 36u, 32768u, 0xFFFFFFFFu}) {
      const auto start = Clock::now();
      if (platform::Beep(frequency, 80)) return 1;
      const long elapsed = MillisecondsSince(start);
      if (elapsed < 75 || elapsed >= 3000) return 2;
    }
    const bool limits_sound = platform::Beep(platform::kBeepLowestFrequency, 0) &&
                              platform::Beep(platform::kBeepHighestFrequency, 0);
    return limits_sound ? 0 : 3;
  });
  EXPECT_EQ(code, 0) << "1: out of range sounded, 2: not the duration, 3: a limit refused";
}

}  // namespace
