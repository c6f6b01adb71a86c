#include "platform/beep.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/threads.h"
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

}  // namespace

// Tones of one process follow each other: two at once would interleave the
// save and restore of the user's bell settings and leave a tone's behind.
bool Beep(std::uint32_t frequency, std::uint32_t duration_ms) {
  static std::mutex& tone_lock = *new std::mutex;
  const std::lock_guard hold(tone_lock);
  const bool audible = frequency >= kBeepLowestFrequency && frequency <= kBeepHighestFrequency;
  if (audible && !RingXBell(frequency, duration_ms)) RingTerminalBell();
  SleepMilliseconds(duration_ms);
  return audible;
}

}  // namespace platform
