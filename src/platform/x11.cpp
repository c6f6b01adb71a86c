#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/x11_internal.h"

namespace platform::x11 {
namespace {

std::mutex own_connections_lock;
std::vector<Display*> own_connections;
XIOErrorHandler previous_io_error_handler = nullptr;

int OnIoError(Display* display) {
  {
    std::lock_guard hold(own_connections_lock);
    if (std::find(own_connections.begin(), own_connections.end(), display) !=
        own_connections.end())
      return 0;
  }
  return previous_io_error_handler != nullptr ? previous_io_error_handler(display) : 0;
}

void NoteLostDisplay(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Marked as the package's own while open, and until closed: closing a dead
// connection may report it again.
OwnDisplay::OwnDisplay(bool& lost) : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  static std::once_flag installed;
  std::call_once(installed, [] { previous_io_error_handler = XSetIOErrorHandler(OnIoError); });
  XSetIOErrorExitHandler(display_, NoteLostDisplay, &lost);
  std::lock_guard hold(own_connections_lock);
  own_connections.push_back(display_);
}

OwnDisplay::~OwnDisplay() {
  if (display_ == nullptr) return;
  XCloseDisplay(display_);
  std::lock_guard hold(own_connections_lock);
  std::erase(own_connections, display_);
}

IgnoredErrors::IgnoredErrors() : previous_(XSetErrorHandler(IgnoreError)) {}

IgnoredErrors::~IgnoredErrors() { XSetErrorHandler(previous_); }

}  // namespace platform::x11
