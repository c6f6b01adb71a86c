// Mutex and event semaphores: OS/2 semantics within a process, between
// processes, and when a holder or waiter is killed.
#include "platform/sync.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"

#include "platform/shm.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits that an event should end are given far longer than the tests allow
// them to take, so a missed wakeup shows as a failure and not as a late
// time-out that happens to look right.
constexpr std::uint32_t kLongWait = 60000;
// The limit for pipe reads and for futures. It lies far below kLongWait, so a wait that ended by
// its own time-out at 60 s has already failed the check at 10 s.
constexpr int kPromptlySeconds = 10;

// The process id keeps parallel runs apart and the test name keeps tests apart, as in
// \SEM32\T4242.PrivateMutexesAreDistinct for process 4242. A slash, which parameterized test names
// contain, becomes an underscore. The suffix serves tests that need several names at once.
std::string UniqueName(const char* suffix = "") {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  return "\\SEM32\\T" + std::to_string(getpid()) + "." + test + suffix;
}

// Removes the name when the test ends, also when an ASSERT returns early. Declared first in a
// test, it outlives the pipes and children declared after it.
struct NameGuard {
  std::string name;
  ~NameGuard() { RemoveSemaphoreName(name.c_str()); }
};

using testing_support::Child;

// One-way signalling between processes.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // With both ends at -1 poll skips the descriptor, so Receive runs into its limit and returns
    // false instead of reading something unrelated.
    if (pipe(fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
  // The value of the byte has no meaning. The result of the write is dropped because a lost byte
  // shows up as a false Receive on the other side.
  void Send() const {
    const char byte = 1;
    (void)!write(fd[1], &byte, 1);
  }
  // False when nothing came within the limit (or the writers went away).
  bool Receive(int limit_ms = kPromptlySeconds * 1000) const {
    pollfd p{fd[0], POLLIN, 0};
    char byte = 0;
    // poll also returns 1 when all write ends are closed; read then gives 0 and the result is
    // false. A process that still holds this Pipe keeps its own write end open, so a child that
    // dies before sending is noticed by the time limit.
    return poll(&p, 1, limit_ms) == 1 && read(fd[0], &byte, 1) == 1;
  }
};

// Runs `body` in another thread of this process and gives its result.
APIRET OnOtherThread(const std::function<APIRET()>& body) {
  // launch::async forces a real thread, which matters because a mutex belongs to a thread. That
  // thread ends with the body, so a body that obtains a mutex must also release it, or the next
  // request reports a dead owner.
  return std::async(std::launch::async, body).get();
}

// Does not take the result, so the caller can still call get. The destructor of a future from
// std::async waits for its thread, so after a failed check the test still lasts until that wait
// ends, which is why the waits are bounded by kLongWait.
template <typename T>
bool ReadyPromptly(std::future<T>& future) {
  return future.wait_for(std::chrono::seconds(kPromptlySeconds)) ==
         std::future_status::ready;
}

// Whether thread `tid` of this process is asleep (for the tests here: blocked
// in a wait, since the threads do nothing else that sleeps).
bool IsAsleep(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  char stat[256] = {};
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  // One byte less than the buffer is read, so the zero-filled array stays terminated for strrchr.
  const ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  // The line reads like "4711 (name) S ...". The thread name may itself contain spaces and
  // parentheses, so the state is looked up after the last closing one: a blank, then the letter,
  // where S is an interruptible sleep.
  const char* end = got > 0 ? std::strrchr(stat, ')') : nullptr;
  return end != nullptr && end[1] == ' ' && end[2] == 'S';
}

// First waits for the thread to store its id, 0 meaning not yet, then for it to sleep. There is no
// time limit, so the thread has to store its id before it blocks.
void AwaitAsleep(const std::atomic<pid_t>& tid) {
  while (tid == 0) std::this_thread::yield();
  while (!IsAsleep(tid)) std::this_thread::sleep_for(milliseconds(1));
}

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// --- Mutexes ---------------------------------------------------------------

TEST(MutexSemTest, NamesAreCreatedOnceAndOpenedByName) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  HMTX missing = nullptr;
  EXPECT_EQ(DosOpenMutexSem(name, &missing), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(RemoveSemaphoreName(name), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(DosOpenMutexSem(nullptr, &missing), ERROR_INVALID_PARAMETER);
  // The refused create must leave no name behind, since the create below has to succeed with the
  // same name.
  EXPECT_EQ(DosCreateMutexSem(name, nullptr, false), ERROR_INVALID_PARAMETER);

  HMTX created = nullptr, opened = nullptr, again = nullptr;
  ASSERT_EQ(DosCreateMutexSem(name, &created, false), NO_ERROR);
  // Create insists on a new name, while OpenOrCreate two lines below accepts the existing mutex.
  EXPECT_EQ(DosCreateMutexSem(name, &again, false), ERROR_DUPLICATE_NAME);
  ASSERT_EQ(DosOpenMutexSem(name, &opened), NO_ERROR);
  ASSERT_EQ(OpenOrCreateMutexSem(name, &again), NO_ERROR);

  // All three handles reach the one mutex.
  ASSERT_EQ(DosRequestMutexSem(created, SEM_IMMEDIATE_RETURN), NO_ERROR);
  // Asked from another thread, because a request by the owner would nest and succeed through any
  // of the handles.
  EXPECT_EQ(OnOtherThread([&] { return DosRequestMutexSem(opened, 0); }), ERROR_TIMEOUT);
  EXPECT_EQ(OnOtherThread([&] { return DosRequestMutexSem(again, 0); }), ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(created), NO_ERROR);
  EXPECT_EQ(OnOtherThread([&] {
              const APIRET rc = DosRequestMutexSem(again, 0);
              DosReleaseMutexSem(again);
              return rc;
            }),
            NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(again), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(opened), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(created), NO_ERROR);
}

// Nesting and ownership, the same for named and private mutexes.
TEST(MutexSemTest, RequestsNestAndOnlyTheOwnerReleases) {
  const NameGuard guard{UniqueName()};
  for (const char* name : {guard.name.c_str(), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(name ? "named" : "private");
    HMTX mutex = nullptr;
    ASSERT_EQ(DosCreateMutexSem(name, &mutex, false), NO_ERROR);
    const auto other_request = [&] { return DosRequestMutexSem(mutex, 0); };
    const auto other_release = [&] { return DosReleaseMutexSem(mutex); };

    EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
    // Three requests need three releases. After the two releases below one hold is left, so the
    // other thread still times out; the third release frees the mutex, and a fourth finds no
    // owner.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);
    EXPECT_EQ(OnOtherThread(other_request), ERROR_TIMEOUT);
    EXPECT_EQ(OnOtherThread(other_release), ERROR_NOT_OWNER);
    EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    EXPECT_EQ(OnOtherThread(other_request), ERROR_TIMEOUT) << "still held once";
    EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);

    // Free again: another thread can have it, and then this one cannot.
    std::promise<void> taken, done;
    // The holder reports through taken and then waits for done, so the checks in between run while
    // it surely owns the mutex. It also has to release the mutex itself, since a release from this
    // thread is refused.
    std::thread holder([&] {
      EXPECT_EQ(DosRequestMutexSem(mutex, 0), NO_ERROR);
      taken.set_value();
      done.get_future().wait();
      EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    });
    taken.get_future().wait();
    EXPECT_EQ(DosRequestMutexSem(mutex, 0), ERROR_TIMEOUT);
    EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
    done.set_value();
    holder.join();
    // Taken again just to be held during the close. A hold of the closing thread does not prevent
    // closing, unlike the hold of another thread in CloseWhileAnotherThreadHoldsIsRefused.
    EXPECT_EQ(DosRequestMutexSem(mutex, kLongWait), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR) << "closing releases the caller's hold";
  }
}

TEST(MutexSemTest, CreatedOwnedIsHeldByTheCreator) {
  const NameGuard guard{UniqueName()};
  for (const char* name : {guard.name.c_str(), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(name ? "named" : "private");
    HMTX mutex = nullptr;
    ASSERT_EQ(DosCreateMutexSem(name, &mutex, true), NO_ERROR);
    EXPECT_EQ(OnOtherThread([&] { return DosRequestMutexSem(mutex, 0); }), ERROR_TIMEOUT);
    // One release is enough and the next is refused, so creating a mutex owned counts as exactly
    // one request.
    EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
    EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
    if (name) RemoveSemaphoreName(name);
  }
}

// The first mutex is created owned by this thread. If a null name led to a shared object, the
// other thread's request for the second one would time out.
TEST(MutexSemTest, PrivateMutexesAreDistinct) {
  HMTX first = nullptr, second = nullptr;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &first, true), NO_ERROR);
  ASSERT_EQ(OpenOrCreateMutexSem(nullptr, &second), NO_ERROR);
  EXPECT_EQ(OnOtherThread([&] {
              const APIRET rc = DosRequestMutexSem(second, 0);
              DosReleaseMutexSem(second);
              return rc;
            }),
            NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(first), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(second), NO_ERROR);
}

TEST(MutexSemTest, CloseWhileAnotherThreadHoldsIsRefused) {
  HMTX mutex = nullptr;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &mutex, false), NO_ERROR);
  std::promise<void> taken, done;
  std::thread holder([&] {
    DosRequestMutexSem(mutex, 0);
    taken.set_value();
    done.get_future().wait();
    DosReleaseMutexSem(mutex);
  });
  taken.get_future().wait();
  // The refusal must leave the handle usable: the holder still releases through it, and the close
  // after the join succeeds.
  EXPECT_EQ(DosCloseMutexSem(mutex), ERROR_SEM_BUSY);
  done.set_value();
  holder.join();
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

TEST(MutexSemTest, TimedRequestAgainstAnotherProcessTimesOut) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  HMTX mutex = nullptr;
  ASSERT_EQ(DosCreateMutexSem(name, &mutex, false), NO_ERROR);
  Pipe held, release;
  // The child opens its own handle by name, so the two processes share nothing but the semaphore
  // object. Its exit code tells which step failed: 1 open, 2 request, 3 release.
  Child holder([&] {
    HMTX own = nullptr;
    if (DosOpenMutexSem(name, &own) != NO_ERROR) return 1;
    if (DosRequestMutexSem(own, SEM_INDEFINITE_WAIT) != NO_ERROR) return 2;
    held.Send();
    release.Receive();
    usleep(200000);  // the parent is blocked in its request by then
    return DosReleaseMutexSem(own) == NO_ERROR ? 0 : 3;
  });
  ASSERT_TRUE(held.Receive());

  EXPECT_EQ(DosRequestMutexSem(mutex, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  const auto start = Clock::now();
  EXPECT_EQ(DosRequestMutexSem(mutex, 300), ERROR_TIMEOUT);
  // The 10 ms below the requested 300 allow for clock rounding. The upper bound is wide, so a busy
  // machine does not fail the test but a request without a working time-out does.
  EXPECT_GE(ElapsedMs(start), 290);
  EXPECT_LT(ElapsedMs(start), 10000);

  // The release in the other process must wake this one's request.
  release.Send();
  const auto blocked = Clock::now();
  EXPECT_EQ(DosRequestMutexSem(mutex, kLongWait), NO_ERROR);
  // A request that missed the release would last up to 60 s, so an answer within 10 s shows a real
  // wakeup.
  EXPECT_LT(ElapsedMs(blocked), kPromptlySeconds * 1000);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

// The holder dies with the mutex held (nested, so a stale count would show):
// the next request gets it with ERROR_SEM_OWNER_DIED and owns it as usual.
TEST(MutexSemTest, DeadHolderHandsTheMutexOn) {
  const NameGuard guard{UniqueName()};
  const struct {
    const char* what;
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture and get the mutex as an
    // argument. An ASSERT inside them leaves only the lambda, not the test.
    void (*die_holding)(HMTX mutex);
  } cases[] = {
      {"killed process", guard.name.c_str(),
       [](HMTX mutex) {
         Pipe held;
         // The child uses the handle it inherited through the fork. It takes the mutex three
         // times, reports, and stays in pause so that it still holds all three when it is killed.
         Child holder([&] {
           for (int i = 0; i < 3; ++i) DosRequestMutexSem(mutex, 0);
           held.Send();
           pause();
           return 0;
         });
         ASSERT_TRUE(held.Receive());
         holder.Kill();
       }},
      {"exited thread", nullptr,
       [](HMTX mutex) {
         // The thread ends without releasing its three holds. The join makes sure it is gone
         // before the request that has to notice it.
         std::thread([mutex] {
           for (int i = 0; i < 3; ++i) DosRequestMutexSem(mutex, 0);
         }).join();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HMTX mutex = nullptr;
    ASSERT_EQ(DosCreateMutexSem(c.name, &mutex, false), NO_ERROR);
    c.die_holding(mutex);

    // The code is a notice and not a refusal: the caller owns the mutex now, as the time-out and
    // the refused release from another thread show.
    EXPECT_EQ(DosRequestMutexSem(mutex, kLongWait), ERROR_SEM_OWNER_DIED);
    EXPECT_EQ(OnOtherThread([&] { return DosRequestMutexSem(mutex, 0); }), ERROR_TIMEOUT);
    EXPECT_EQ(OnOtherThread([&] { return DosReleaseMutexSem(mutex); }), ERROR_NOT_OWNER);
    // One release must free it. Had the dead holder's three requests been kept, the count would be
    // four and the next release would still succeed.
    EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER) << "the dead holder's nesting is gone";
    // The notice is given once; later requests answer NO_ERROR again.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(DosRequestMutexSem(mutex, kLongWait), NO_ERROR);
      EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
    }
    EXPECT_EQ(OnOtherThread([&] {
                const APIRET rc = DosRequestMutexSem(mutex, 0);
                DosReleaseMutexSem(mutex);
                return rc;
              }),
              NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
  }
}

// --- Events ----------------------------------------------------------------

// Manual reset, the same for named and private events.
TEST(EventSemTest, PostAndResetFollowManualResetRules) {
  enum Op { kPost, kReset, kTryWait };
  const struct {
    Op op;
    APIRET expected;
    // Posts since the last reset, including those answered with ERROR_ALREADY_POSTED: the three
    // posts in the table give 3 at the next reset, and the single one after it gives 1.
    std::uint32_t count;  // for kReset
  } steps[] = {
      {kTryWait, ERROR_TIMEOUT, 0}, {kReset, ERROR_ALREADY_RESET, 0},
      {kPost, NO_ERROR, 0},         {kTryWait, NO_ERROR, 0},
      {kTryWait, NO_ERROR, 0},      {kPost, ERROR_ALREADY_POSTED, 0},
      {kPost, ERROR_ALREADY_POSTED, 0}, {kReset, NO_ERROR, 3},
      {kReset, ERROR_ALREADY_RESET, 0}, {kTryWait, ERROR_TIMEOUT, 0},
      {kPost, NO_ERROR, 0},         {kReset, NO_ERROR, 1},
  };
  const NameGuard guard{UniqueName()};
  // Each pass starts with a fresh unposted event, which the table relies on, since every step
  // builds on the state left by the steps before it.
  for (const char* name : {guard.name.c_str(), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(name ? "named" : "private");
    HEV event = nullptr;
    ASSERT_EQ(DosCreateEventSem(name, &event, false), NO_ERROR);
    for (const auto& step : steps) {
      SCOPED_TRACE(&step - steps);
      // Neither 0 nor a count that occurs in the table, so it shows that a reset writes the count
      // even when it answers ERROR_ALREADY_RESET.
      std::uint32_t count = 99;
      switch (step.op) {
        case kPost:
          EXPECT_EQ(DosPostEventSem(event), step.expected);
          break;
        case kReset:
          EXPECT_EQ(DosResetEventSem(event, &count), step.expected);
          EXPECT_EQ(count, step.count);
          break;
        case kTryWait:
          EXPECT_EQ(DosWaitEventSem(event, SEM_IMMEDIATE_RETURN), step.expected);
          break;
      }
    }
    EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
  }
}

TEST(EventSemTest, NamesAreCreatedOnceAndOpenedByName) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  HEV missing = nullptr;
  EXPECT_EQ(DosOpenEventSem(name, &missing), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(DosOpenEventSem(nullptr, &missing), ERROR_INVALID_PARAMETER);

  HEV created = nullptr, opened = nullptr, again = nullptr;
  ASSERT_EQ(DosCreateEventSem(name, &created, true), NO_ERROR);
  EXPECT_EQ(DosCreateEventSem(name, &again, false), ERROR_DUPLICATE_NAME);
  ASSERT_EQ(DosOpenEventSem(name, &opened), NO_ERROR);
  ASSERT_EQ(OpenOrCreateEventSem(name, &again), NO_ERROR);
  // The three handles share one state: the third sees the event created posted, the second resets
  // it, and the first then times out. The reset also accepts a null count.
  EXPECT_EQ(DosWaitEventSem(again, 0), NO_ERROR) << "created posted";
  EXPECT_EQ(DosResetEventSem(opened, nullptr), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(created, 0), ERROR_TIMEOUT);
  for (HEV event : {created, opened, again}) EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

TEST(EventSemTest, WaitOnAnUnpostedEventTimesOut) {
  HEV event = nullptr;
  ASSERT_EQ(DosCreateEventSem(nullptr, &event, false), NO_ERROR);
  const auto start = Clock::now();
  EXPECT_EQ(DosWaitEventSem(event, 300), ERROR_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 290);
  EXPECT_LT(ElapsedMs(start), 10000);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

// One post releases every waiter, in this process and in another.
TEST(EventSemTest, PostWakesWaitersInEveryProcess) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  HEV event = nullptr;
  ASSERT_EQ(DosCreateEventSem(name, &event, false), NO_ERROR);

  // Children are forked before this process starts threads.
  Pipe waiting, go;
  Child remote_waiter([&] {
    HEV own = nullptr;
    if (DosOpenEventSem(name, &own) != NO_ERROR) return 1;
    waiting.Send();
    return DosWaitEventSem(own, kLongWait) == NO_ERROR ? 0 : 2;
  });
  // Opens the event before it waits for go, so that after the signal only the post itself remains
  // to be done.
  Child poster([&] {
    HEV own = nullptr;
    if (DosOpenEventSem(name, &own) != NO_ERROR || !go.Receive()) return 1;
    return DosPostEventSem(own) == NO_ERROR ? 0 : 2;
  });
  ASSERT_TRUE(waiting.Receive());
  // The outer thread starts an inner one and then waits as well, which gives two waiters in this
  // process besides the one in the child.
  auto local_waiters = std::async(std::launch::async, [&] {
    auto other = std::async(std::launch::async, [&] { return DosWaitEventSem(event, kLongWait); });
    // NO_ERROR is 0, so the combined value is NO_ERROR only if both waits succeeded.
    return DosWaitEventSem(event, kLongWait) | other.get();
  });
  std::this_thread::sleep_for(milliseconds(200));  // let them block
  go.Send();
  EXPECT_EQ(poster.Wait(), 0);
  ASSERT_TRUE(ReadyPromptly(local_waiters));
  EXPECT_EQ(local_waiters.get(), NO_ERROR);
  // 0 means the post woke the child; a wait that timed out would give 2.
  EXPECT_EQ(remote_waiter.Wait(), 0);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

// A waiter that is blocked when the post comes is released even if a reset
// follows before it runs again.
TEST(EventSemTest, PostThenResetStillReleasesBlockedWaiters) {
  HEV event = nullptr;
  ASSERT_EQ(DosCreateEventSem(nullptr, &event, false), NO_ERROR);
  std::atomic<pid_t> waiter_tid{0};
  auto waiter = std::async(std::launch::async, [&] {
    // Stored before the wait, since AwaitAsleep watches this thread by its id.
    waiter_tid = gettid();
    return DosWaitEventSem(event, kLongWait);
  });
  // The waiter must already be blocked here. If it arrived after the reset below, it would find an
  // unposted event and rightly wait until its time-out.
  AwaitAsleep(waiter_tid);
  EXPECT_EQ(DosPostEventSem(event), NO_ERROR);
  // Usually comes before the waiter runs again. A waiter that merely looked at the posted state on
  // waking would find it cleared and go back to sleep.
  EXPECT_EQ(DosResetEventSem(event, nullptr), NO_ERROR);
  ASSERT_TRUE(ReadyPromptly(waiter));
  EXPECT_EQ(waiter.get(), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

// A waiter killed while blocked must leave nothing that holds up later
// posts and waits. Posts run in child processes so that a hang shows as a
// failure instead of stalling the suite.
TEST(EventSemTest, KilledWaiterDoesNotBlockLaterPostsOrWaits) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  HEV event = nullptr;
  ASSERT_EQ(DosCreateEventSem(name, &event, false), NO_ERROR);
  // The posting child works on the inherited handle, and its exit code of 0 stands for a
  // successful post.
  const auto post_elsewhere = [&] {
    Child poster([&] { return DosPostEventSem(event) == NO_ERROR ? 0 : 1; });
    return poster.Wait();
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Used twice in a round: the doomed child sends one byte, and after that byte is read the
    // second waiter sends its own.
    Pipe waiting;
    Child doomed([&] {
      waiting.Send();
      DosWaitEventSem(event, SEM_INDEFINITE_WAIT);
      return 0;
    });
    ASSERT_TRUE(waiting.Receive());
    std::this_thread::sleep_for(milliseconds(100));  // let it block
    doomed.Kill();

    Child waiter([&] {
      HEV own = nullptr;
      if (DosOpenEventSem(name, &own) != NO_ERROR) return 1;
      waiting.Send();
      return DosWaitEventSem(own, kLongWait) == NO_ERROR ? 0 : 2;
    });
    ASSERT_TRUE(waiting.Receive());
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_EQ(post_elsewhere(), 0);
    EXPECT_EQ(waiter.Wait(), 0);
    // The event stays posted after releasing the waiter. The reset that follows gives the next
    // round an unposted event, without which its waiters would not block.
    EXPECT_EQ(DosWaitEventSem(event, 0), NO_ERROR);
    EXPECT_EQ(DosResetEventSem(event, nullptr), NO_ERROR);
  }
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

// --- Shared by both kinds --------------------------------------------------

TEST(SemaphoreTest, NullHandlesAreRejected) {
  std::uint32_t count = 0;
  EXPECT_EQ(DosRequestMutexSem(nullptr, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosReleaseMutexSem(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosPostEventSem(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosResetEventSem(nullptr, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWaitEventSem(nullptr, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(nullptr), ERROR_INVALID_HANDLE);
}

// Size of the file behind a semaphore name under /dev/shm, or -1 if there is none.
off_t ObjectSize(const std::string& name) {
  struct stat st {};
  return stat(("/dev/shm" + SharedObjectName(name)).c_str(), &st) == 0 ? st.st_size : -1;
}

// Puts a file with the given mode, size and filling where a semaphore of that name would live.
// O_EXCL makes it fail if something is already there. The mode is set with fchmod because the
// umask could strip bits from the one given to open: 0644 under a umask of 077 would become 0600.
bool Plant(const std::string& name, mode_t mode, off_t size, unsigned char fill) {
  const std::string path = "/dev/shm" + SharedObjectName(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  std::string bytes(static_cast<std::size_t>(size), static_cast<char>(fill));
  const bool made = fchmod(fd, mode) == 0 &&
                    write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(size);
  close(fd);
  return made;
}

// Whatever sits under a semaphore's name is used only if it is a semaphore
// of that kind made by this user.
TEST(SemaphoreTest, PlantedNamesAreRefused) {
  // The sizes of real objects, so that only the property under test differs.
  const NameGuard mutex_ref{UniqueName("mutex")}, event_ref{UniqueName("event")};
  HMTX mutex = nullptr;
  HEV event = nullptr;
  // Real semaphores of both kinds stay open for the whole test: they supply the sizes for the
  // table, and at the end each is opened as the other kind.
  ASSERT_EQ(DosCreateMutexSem(mutex_ref.name.c_str(), &mutex, false), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(event_ref.name.c_str(), &event, false), NO_ERROR);
  const off_t mutex_size = ObjectSize(mutex_ref.name);
  const off_t event_size = ObjectSize(event_ref.name);

  const struct {
    const char* what;
    bool as_event;
    mode_t mode;
    off_t size;
    unsigned char fill;
  } cases[] = {
      {"mutex readable by others", false, 0644, mutex_size, 0},
      {"mutex of the wrong size", false, 0600, mutex_size + 8, 0},
      {"mutex-sized garbage", false, 0600, mutex_size, 0xa5},
      {"mutex-sized zeros", false, 0600, mutex_size, 0},
      {"event readable by others", true, 0644, event_size, 0},
      {"event of the wrong size", true, 0600, event_size - 8, 0},
      {"event-sized garbage", true, 0600, event_size, 0xa5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The index of the case becomes part of the name, so one case cannot meet the file planted by
    // another.
    const NameGuard guard{UniqueName(std::to_string(&c - cases).c_str())};
    const char* name = guard.name.c_str();
    ASSERT_TRUE(Plant(guard.name, c.mode, c.size, c.fill));
    if (c.as_event) {
      HEV h = nullptr;
      EXPECT_EQ(DosOpenEventSem(name, &h), ERROR_ACCESS_DENIED);
      // A file that fails the checks is neither replaced nor reinitialised. A plain create does
      // not get as far as judging it: the name is taken, so it answers ERROR_DUPLICATE_NAME. The
      // handle stays null through all three calls.
      EXPECT_EQ(OpenOrCreateEventSem(name, &h), ERROR_ACCESS_DENIED);
      EXPECT_EQ(DosCreateEventSem(name, &h, false), ERROR_DUPLICATE_NAME);
      EXPECT_EQ(h, nullptr);
    } else {
      HMTX h = nullptr;
      EXPECT_EQ(DosOpenMutexSem(name, &h), ERROR_ACCESS_DENIED);
      EXPECT_EQ(OpenOrCreateMutexSem(name, &h), ERROR_ACCESS_DENIED);
      EXPECT_EQ(DosCreateMutexSem(name, &h, false), ERROR_DUPLICATE_NAME);
      EXPECT_EQ(h, nullptr);
    }
  }
  // A semaphore of the other kind is not taken for this one.
  HMTX as_mutex = nullptr;
  HEV as_event = nullptr;
  // Both objects are genuine and belong to this user, so what is refused here is the kind alone.
  EXPECT_EQ(DosOpenMutexSem(event_ref.name.c_str(), &as_mutex), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosOpenEventSem(mutex_ref.name.c_str(), &as_event), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

}  // namespace
}  // namespace platform
