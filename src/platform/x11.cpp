#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/x11_internal.h"

namespace platform::x11 {
namespace {

// Package threads may still be in a call at exit: never destroyed.
std::mutex& registry_lock = *new std::mutex;
std::vector<Display*>& own_connections = *new std::vector<Display*>;
std::vector<ErrorTrap*>& open_traps = *new std::vector<ErrorTrap*>;
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_error_handler = nullptr;

// Under registry_lock.
bool IsOwn(Display* display) {
  return std::find(own_connections.begin(), own_connections.end(), display) !=
         own_connections.end();
}

}  // namespace

// Called by the handler under registry_lock: the trap begun last on the
// connection at or before the error's request is the one that sent it.
struct TrapAccess {
  static void Catch(Display* display, unsigned long serial) {
    ErrorTrap* catcher = nullptr;
    for (ErrorTrap* trap : open_traps)
      if (trap->display_ == display && trap->first_serial_ <= serial &&
          (catcher == nullptr || trap->first_serial_ > catcher->first_serial_))
        catcher = trap;
    if (catcher != nullptr) catcher->failed_ = true;
  }
};

namespace {

int OnError(Display* display, XErrorEvent* error) {
  {
    std::lock_guard hold(registry_lock);
    if (IsOwn(display)) {
      TrapAccess::Catch(display, error->serial);
      return 0;
    }
  }
  return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

int OnIoError(Display* display) {
  {
    std::lock_guard hold(registry_lock);
    if (IsOwn(display)) return 0;
  }
  return previous_io_error_handler != nullptr ? previous_io_error_handler(display) : 0;
}

void InstallHandlersOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    previous_error_handler = XSetErrorHandler(OnError);
    previous_io_error_handler = XSetIOErrorHandler(OnIoError);
  });
}

void NoteLostDisplay(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

}  // namespace

Display* OpenOwnDisplay(XIOErrorExitHandler on_lost, void* data) {
  // Installed before the connection exists: its very first request may fail.
  InstallHandlersOnce();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  XSetIOErrorExitHandler(display, on_lost, data);
  std::lock_guard hold(registry_lock);
  own_connections.push_back(display);
  return display;
}

void CloseOwnDisplay(Display* display, bool lost) {
  if (lost) {
    // The connection's memory is left: nothing may touch it again.
    close(ConnectionNumber(display));
    return;
  }
  XCloseDisplay(display);
  std::lock_guard hold(registry_lock);
  std::erase(own_connections, display);
}

OwnDisplay::OwnDisplay(bool& lost)
    : display_(OpenOwnDisplay(NoteLostDisplay, &lost)), lost_(lost) {}

OwnDisplay::~OwnDisplay() {
  if (display_ != nullptr) CloseOwnDisplay(display_, lost_);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), first_serial_(NextRequest(display)) {
  std::lock_guard hold(registry_lock);
  open_traps.push_back(this);
}

ErrorTrap::~ErrorTrap() {
  std::lock_guard hold(registry_lock);
  std::erase(open_traps, this);
}

bool ErrorTrap::failed() const {
  std::lock_guard hold(registry_lock);
  return failed_;
}

}  // namespace platform::x11
