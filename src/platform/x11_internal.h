#pragma once
// The package's own X connections: short-lived ones (a dialog, a bell) and
// the shared one of the window functions. None of them may ever take the
// process down.
#include <X11/Xlib.h>

namespace platform::x11 {

// Xlib treats errors and a lost connection as fatal: its default error
// handler and its I/O error handler (each one for the whole process) and
// the connection's exit handler all end the process. The package installs
// one error handler and one I/O error handler, the first time it opens a
// connection, and never restores them: putting a handler back while another
// thread's call still runs could bring back Xlib's exiting default. Errors
// and losses of the package's own connections go to these handlers only;
// those of any other connection go to the handlers that were there before.

// Opens $DISPLAY as one of the package's own connections; null when there
// is none or it refuses. `on_lost` runs (with `data`) instead of exiting
// when the connection is lost; afterwards every call on it fails at once.
Display* OpenOwnDisplay(XIOErrorExitHandler on_lost, void* data);
// Closes it; it stays the package's own until closed. A lost connection
// only has its socket closed: Xlib's close would send requests on it, and
// print a complaint for each.
void CloseOwnDisplay(Display* display, bool lost);

// An own connection for the life of a scope; `lost` is set when it is lost.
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
  const bool& lost_;
};

// Catches the errors of the requests one scope sends on an own connection:
// those whose serial is at least the connection's next request serial when
// the scope began, and beyond that of any trap begun later on the same
// connection. An error of an own connection that no trap catches is
// dropped. Errors of requests that need no reply arrive later: sync before
// asking failed().
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed() const;

 private:
  friend struct TrapAccess;
  Display* display_;
  unsigned long first_serial_;
  bool failed_ = false;  // written by the handler under the traps' lock
};

// For requests that may fail on purpose (focus on a window not shown yet,
// keyboard settings a server refuses): their errors are caught and dropped.
class IgnoredErrors {
 public:
  explicit IgnoredErrors(Display* display) : trap_(display) {}

 private:
  ErrorTrap trap_;
};

}  // namespace platform::x11
