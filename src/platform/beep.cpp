#include "platform/beep.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/x11_internal.h"

namespace platform {
namespace {

// Bell pitch and duration travel as 16-bit values in the X protocol; a
// longer tone is played at the longest the server accepts, and the wait
// makes up the rest.
constexpr int kLongestXValue = 32767;

// Rings the display's bell with the pitch and duration asked for and puts
// the user's keyboard settings back at once; the server has taken the tone's
// values with the bell request. False when no display can be opened.
bool RingXBell(std::uint32_t frequency, std::uint32_t duration_ms) {
  bool lost = false;
  const x11::OwnDisplay own(lost);
  Display* display = own.get();
  if (display == nullptr) return false;
  {
    // A server that refuses the keyboard settings costs the tone, no more.
    const x11::IgnoredErrors ignored(display);
    XKeyboardState saved{};
    XGetKeyboardControl(display, &saved);
    XKeyboardControl tone{};
    tone.bell_pitch = static_cast<int>(std::min<std::uint32_t>(frequency, kLongestXValue));
    tone.bell_duration = static_cast<int>(std::min<std::uint32_t>(duration_ms, kLongestXValue));
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &tone);
    XBell(display, 0);
    XKeyboardControl restore{};
    restore.bell_pitch = static_cast<int>(saved.bell_pitch);
    restore.bell_duration = static_cast<int>(saved.bell_duration);
    XChangeKeyboardControl(display, KBBellPitch | KBBellDuration, &restore);
    XSync(display, False);
  }
  return true;
}

// A background job that writes to its terminal may be stopped (TOSTOP), so
// only a process of the terminal's foreground group rings it.
void RingTerminalBell() {
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  if (tcgetpgrp(fd) == getpgrp()) {
    const char bell = '\a';
    [[maybe_unused]] const ssize_t written = write(fd, &bell, 1);
  }
  close(fd);
}

void WaitMilliseconds(std::uint32_t duration_ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(duration_ms / 1000);
  deadline.tv_nsec += static_cast<long>(duration_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

bool Beep(std::uint32_t frequency, std::uint32_t duration_ms) {
  if (frequency < kBeepLowestFrequency || frequency > kBeepHighestFrequency) return false;
  if (!RingXBell(frequency, duration_ms)) RingTerminalBell();
  WaitMilliseconds(duration_ms);
  return true;
}

}  // namespace platform
