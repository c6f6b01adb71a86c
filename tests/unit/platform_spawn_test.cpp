// Children and threads of the package: what a child inherits (descriptors
// 0-2 only, no blocked or ignored signals), exit statuses, waits by pid,
// reaping, and the signals every package thread starts with blocked.
#include "platform/spawn.h"
#include "platform/threads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::SpawnProcess;
using platform::WaitForChild;

// Gives the child's wait status, or -1 when nothing was started. Shell exit codes are 0 to 255, so
// a failed start cannot pass for one.
int RunShell(const std::string& command, const std::string& directory = {}) {
  const platform::ProcessId pid = SpawnProcess({{"/bin/sh", "-c", command}, directory});
  return pid == platform::kNoProcess ? -1 : WaitForChild(pid);
}

TEST(SpawnProcess, ChildGetsDescriptorsZeroToTwoOnly) {
  // Opened the way a harness hands them down: inheritable, not close-on-exec.
  const int seven = dup2(open("/dev/null", O_RDONLY), 7);
  // dup2 leaves close-on-exec off on the new descriptor, so 9 stays inheritable like 7 and would
  // reach the child unless the spawn closes it.
  const int nine = dup2(seven, 9);
  ASSERT_EQ(seven, 7);
  ASSERT_EQ(nine, 9);
  EXPECT_EQ(RunShell("for fd in 3 4 5 6 7 8 9 10; do [ -e /proc/$$/fd/$fd ] && exit 1; done; "
                     "[ -e /proc/$$/fd/2 ] || exit 2"),
            0);
  close(7);
  close(9);
}

// A blocked mask and ignored signals both survive fork and exec, so they are set here in the
// parent to show that the spawn undoes them.
TEST(SpawnProcess, ChildGetsAnEmptyMaskAndDefaultDispositions) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct sigaction ignore{}, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  // SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM and SIGCHLD: 0x15007.
  // Read by the shell itself: a command it forks could look while the
  // shell blocks signals around the fork.
  EXPECT_EQ(RunShell("while read -r key value; do case $key in SigBlk:) blocked=$value;; "
                     "SigIgn:) ignored=$value;; esac; done < /proc/self/status; "
                     "[ $((0x$blocked)) -eq 0 ] || exit 1; "
                     "[ $((0x$ignored & 0x15007)) -eq 0 ] || exit 2"),
            0);
  // Both are process or thread state that later tests would inherit, so they are put back.
  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(SpawnProcess, DirectoryGivenOrRefused) {
  EXPECT_EQ(RunShell("[ \"$(pwd)\" = / ]", "/"), 0);
  // A directory that cannot be entered is reported by the start itself, not by a child that exits
  // later.
  EXPECT_EQ(SpawnProcess({{"/bin/sh", "-c", "exit 0"}, "/nonexistent-dir"}), platform::kNoProcess);
}

TEST(SpawnProcess, NothingStartsWithoutAProgramOrWithANul) {
  EXPECT_EQ(SpawnProcess({{}, {}}), platform::kNoProcess);
  EXPECT_EQ(SpawnProcess({{"/nonexistent/program"}, {}}), platform::kNoProcess);
  // The explicit length keeps the NUL inside the string. Cut at the NUL, this would be a plain
  // "-c", and the directory below would be "/", which exists.
  EXPECT_EQ(SpawnProcess({{"/bin/sh", std::string("-c\0x", 4)}, {}}), platform::kNoProcess);
  EXPECT_EQ(SpawnProcess({{"/bin/true"}, std::string("/\0tmp", 5)}), platform::kNoProcess);
}

// A child ended by a signal gives 128 plus its number: SIGTERM is 15, so 143, and SIGKILL is 9, so
// 137.
TEST(WaitForChild, ExitCodesSignalsAndNoChild) {
  const std::pair<const char*, int> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 143}, {"kill -KILL $$", 137}};
  for (const auto& [command, status] : cases) EXPECT_EQ(RunShell(command), status) << command;
  EXPECT_EQ(WaitForChild(1), platform::kNotStartedStatus);
  const platform::ProcessId pid = SpawnProcess({{"/bin/true"}, {}});
  EXPECT_EQ(WaitForChild(pid), 0);
  // The first wait has already collected this child, so the pid no longer names one.
  EXPECT_EQ(WaitForChild(pid), platform::kNotStartedStatus);
}

TEST(ReapChildInBackground, LeavesNoZombie) {
  const platform::ProcessId pid = SpawnProcess({{"/bin/true"}, {}});
  ASSERT_NE(pid, platform::kNoProcess);
  platform::ReapChildInBackground(pid);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    // Signal 0 still succeeds on a zombie, so it fails only once the child was reaped. The loop
    // allows about 200 x 10 ms = 2 s.
    gone = kill(static_cast<pid_t>(pid), 0) != 0;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the child stayed a zombie";
}

TEST(StartPackageThread, BeginsWithTheInterpreterSignalsBlocked) {
  // -1 means the thread has not reported yet, and 0 that all six signals were blocked.
  std::atomic<int> unblocked{-1};
  ASSERT_TRUE(platform::StartPackageThread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    int missing = 0;
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
      if (!sigismember(&mask, s)) ++missing;
    unblocked = missing;
  }));
  for (int i = 0; i < 500 && unblocked < 0; ++i) usleep(2000);
  EXPECT_EQ(unblocked.load(), 0);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGTERM)) << "the caller's own mask changed";
}

// The default action of SIGUSR1 would end the process, and an ignored signal would not interrupt a
// sleep, so an empty handler is needed.
void NoteSignal(int) {}

TEST(SleepMilliseconds, LastsTheWholeTimeThroughSignals) {
  struct sigaction note{}, old{};
  note.sa_handler = NoteSignal;  // no SA_RESTART: the sleep is interrupted
  sigaction(SIGUSR1, &note, &old);
  const pthread_t sleeper = pthread_self();
  // Five signals about 30 ms apart end near 150 ms, well inside the 250 ms sleep.
  std::thread interrupter([sleeper] {
    for (int i = 0; i < 5; ++i) {
      usleep(30000);
      pthread_kill(sleeper, SIGUSR1);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  platform::SleepMilliseconds(250);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Joined before the old action returns, or a late SIGUSR1 could end the process.
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(elapsed, std::chrono::milliseconds(245));
}

}  // namespace
