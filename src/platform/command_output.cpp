/*
 * Runs a shell command and returns what it writes to standard output, or nothing if it fails,
 * times out or is cancelled. The child writes into a pipe that the parent reads until its end,
 * checking the deadline and the cancel question between waits. The child is reaped on both paths
 * once it has been started, and its output counts only after a normal exit with status 0.
 */
#include "platform/command_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// The longest single wait in poll, and so roughly the longest delay before a cancel is noticed.
constexpr int kCancelCheckMs = 200;

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The destructor destroys both objects, so a copy would destroy them twice.
struct SpawnParts {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnParts() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
};

// A group of its own, so that a time-out ends the listing programs too and
// not the shell alone; the package threads' blocked signals stay behind.
bool PrepareListingChild(SpawnParts& parts, int out) {
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
    sigaddset(&defaults, signal_number);
  const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
  // File actions run in the order added: the pipe must be on descriptor 1 before everything from 3
  // up is closed.
  return posix_spawnattr_setsigmask(&parts.attributes, &empty) == 0 &&
         posix_spawnattr_setsigdefault(&parts.attributes, &defaults) == 0 &&
         posix_spawnattr_setpgroup(&parts.attributes, 0) == 0 &&
         posix_spawnattr_setflags(&parts.attributes, flags) == 0 &&
         posix_spawn_file_actions_addopen(&parts.actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&parts.actions, out, 1) == 0 &&
         posix_spawn_file_actions_addopen(&parts.actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(&parts.actions, 3) == 0;
}

// A signal may interrupt the wait, which then starts again; -1 means no status was obtained.
int Reap(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got == pid ? status : -1;
}

// Reads to the end of the output; false on the time-out or a cancel.
bool ReadUntilEnd(int fd, std::string& out, std::uint32_t timeout_ms,
                  const std::function<bool()>& cancelled) {
  // The steady clock keeps the time-out independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[16 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (cancelled && cancelled())) return false;
    pollfd ready{fd, POLLIN, 0};
    const int wait_ms = static_cast<int>(std::min<long long>(left.count(), kCancelCheckMs));
    const int rc = poll(&ready, 1, wait_ms);
    if (rc < 0 && errno != EINTR) return false;
    // One slice of the wait ran out or a signal came; the loop checks deadline and cancel again.
    if (rc <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the output, reached when the last write end is closed.
    if (got <= 0) return got == 0;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::optional<std::string> RunCommandForOutput(const std::string& shell, const std::string& command,
                                               std::uint32_t timeout_ms,
                                               const std::function<bool()>& cancelled) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Descriptor read_end{ends[0]}, write_end{ends[1]};
  SpawnParts parts;
  if (!PrepareListingChild(parts, write_end.fd)) return std::nullopt;
  std::vector<char*> argv{const_cast<char*>(shell.c_str()), const_cast<char*>("-c"),
                          const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, shell.c_str(), &parts.actions, &parts.attributes, argv.data(), environ) != 0)
    return std::nullopt;
  // While the parent held its own write end, the read would never see the end. The -1 keeps the
  // destructor from closing the number a second time.
  close(write_end.fd);
  write_end.fd = -1;
  std::string out;
  const bool ended = ReadUntilEnd(read_end.fd, out, timeout_ms, cancelled);
  // The negative pid addresses the whole group, whose id is the child's pid. It comes before Reap,
  // while that pid cannot have been reused.
  if (!ended) kill(-pid, SIGKILL);
  const int status = Reap(pid);
  if (!ended || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace platform
