#pragma once
// The package's own threads, and waits that no signal cuts short.
#include <cstdint>
#include <functional>

namespace platform {

// Starts `work` on a new detached thread. The thread begins with SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGCHLD blocked: the interpreter's
// handler for the first three reaches for the interpreter instance of the
// thread it lands on, and a thread without one would crash the process.
// False when no thread could be created (`work` is then not run).
bool StartPackageThread(std::function<void()> work);

// Sleeps on the monotonic clock for the whole time, resuming after signals.
void SleepMilliseconds(std::uint32_t duration_ms);

}  // namespace platform
