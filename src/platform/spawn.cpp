/*
 * Starts child programs with posix_spawn, collects their exit status and finds programs along
 * PATH. SpawnProcess checks the request, has PrepareChild set the child's signals, descriptors and
 * directory, and returns a pid. That pid should then go to either WaitForChild or
 * ReapChildInBackground, not both, because a child can be collected only once.
 */
#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/threads.h"

extern char** environ;

namespace platform {
namespace {

// RAII over the spawn attributes and file actions.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Close-on-exec covers only the package's own descriptors; closing from 3
// also drops those the process inherited. The package threads' blocked
// signals must not reach the child, nor the interpreter's handlers.
bool PrepareChild(SpawnSetup& setup, const std::string& directory) {
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
    sigaddset(&defaults, signal_number);
  // The mask and the default set take effect only when the flags name them.
  if (posix_spawnattr_setsigmask(&setup.attributes, &empty) != 0 ||
      posix_spawnattr_setsigdefault(&setup.attributes, &defaults) != 0 ||
      posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
    return false;
  if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) return false;
  // The directory change happens before the exec, so a relative program path is looked up from the
  // new directory.
  return directory.empty() ||
         posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str()) == 0;
}

// A C string ends at its first NUL, so such text would reach the child cut short.
bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

ProcessId SpawnProcess(const SpawnRequest& request) {
  if (request.arguments.empty() || request.arguments[0].empty() || HoldsNul(request.directory))
    return kNoProcess;
  std::vector<char*> argv;
  for (const std::string& argument : request.arguments) {
    if (HoldsNul(argument)) return kNoProcess;
    // These pointers borrow from the request, which outlives the spawn call.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  SpawnSetup setup;
  if (!PrepareChild(setup, request.directory)) return kNoProcess;
  pid_t pid = -1;
  // glibc reports a failed exec or chdir of the child here, as an error.
  const int rc = posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  return rc == 0 ? static_cast<ProcessId>(pid) : kNoProcess;
}

int WaitForChild(ProcessId pid) {
  // Needed because waitpid takes -1 as any child and 0 as any in the process group, so kNoProcess
  // would collect a stranger.
  if (pid <= 0) return kNotStartedStatus;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(static_cast<pid_t>(pid), &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<pid_t>(pid)) return kNotStartedStatus;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGTERM, signal 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kNotStartedStatus;
}

void ReapChildInBackground(ProcessId pid) {
  if (pid <= 0) return;
  StartPackageThread([pid] { WaitForChild(pid); });
}

std::string FindExecutable(const std::string& name) {
  if (name.empty()) return {};
  const auto executable = [](const std::string& path) {
    struct stat info{};
    // Directories usually carry the execute bit too, so the regular-file test keeps them out.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
  const std::string path = EnvironmentValue("PATH");
  std::size_t at = 0;
  // The test is <= so that an empty last entry still counts: "/bin:" gives "/bin" and then ".". An
  // empty or unset PATH searches just the current directory.
  while (at <= path.size()) {
    std::size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    const std::string dir = end > at ? path.substr(at, end - at) : ".";
    const std::string candidate = dir + "/" + name;
    if (executable(candidate)) return candidate;
    at = end + 1;
  }
  return {};
}

std::string RealPath(const std::string& name) {
  char* real = realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;
  std::string out(real);
  // realpath allocated this buffer with malloc, so it is released with free once copied.
  std::free(real);
  return out;
}

// Returns a copy, which stays valid if the environment changes later; unset and empty look the
// same.
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace platform
