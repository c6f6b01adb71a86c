#pragma once
// A forked child process running a test body, killed if still running when
// the test ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

struct Child {
  pid_t pid = -1;
  explicit Child(const std::function<int()>& body) {
    pid = fork();
    if (pid == 0) _exit(body());
  }
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void Kill() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  // The exit code, or -1 when it did not end normally within the limit.
  int Wait(int limit_seconds = 20) {
    for (int tick = 0; tick < limit_seconds * 100; ++tick) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }
};

}  // namespace testing_support
