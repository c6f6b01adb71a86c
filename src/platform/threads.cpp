/*
 * Runs a callable on a detached thread with chosen signals blocked, and sleeps to a fixed
 * deadline. The callable is a heap object freed by the new thread, or by the starter when creation
 * fails.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <memory>

namespace platform {
namespace {

void* RunWork(void* raw) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(raw));
  (*work)();
  return nullptr;
}

sigset_t PackageThreadSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
    sigaddset(&set, signal_number);
  return set;
}

}  // namespace

// The new thread inherits the mask in force while it is created, so it is
// blocked before its first instruction.
bool StartPackageThread(std::function<void()> work) {
  auto* owned = new (std::nothrow) std::function<void()>(std::move(work));
  if (owned == nullptr) return false;
  const sigset_t blocked = PackageThreadSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, RunWork, owned);
  pthread_attr_destroy(&attributes);
  // Only the new thread should keep the block, so the caller's mask returns even when creation
  // failed.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (rc != 0) delete owned;
  return rc == 0;
}

void SleepMilliseconds(std::uint32_t duration_ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(duration_ms / 1000);
  deadline.tv_nsec += static_cast<long>(duration_ms % 1000) * 1000000L;
  // clock_nanosleep rejects a nanosecond field of a full second: 700 ms past a second plus 500 ms
  // becomes 1 s and 200,000,000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // The deadline is absolute, so retries after signals do not stretch the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace platform
