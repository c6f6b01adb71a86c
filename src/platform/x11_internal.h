#pragma once
// The package's own X connections: short-lived ones of its own (a dialog, a
// bell), which must never take the process down with them.
#include <X11/Xlib.h>

namespace platform::x11 {

// Xlib treats a lost connection as fatal: both its I/O error handler (one
// for the whole process) and the connection's exit handler end the process
// by default. For a connection opened here both return instead, leaving the
// connection dead but the process alive and `lost` set. Other connections
// keep the handler that was there before.
class OwnDisplay {
 public:
  explicit OwnDisplay(bool& lost);
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  // Null when no display could be opened.
  Display* get() const { return display_; }

 private:
  Display* display_;
};

// While one lives, X errors (of requests that may fail on purpose: focus on
// a window not shown yet, keyboard settings a server refuses) are ignored
// rather than fatal.
class IgnoredErrors {
 public:
  IgnoredErrors();
  ~IgnoredErrors();
  IgnoredErrors(const IgnoredErrors&) = delete;
  IgnoredErrors& operator=(const IgnoredErrors&) = delete;

 private:
  XErrorHandler previous_;
};

}  // namespace platform::x11
