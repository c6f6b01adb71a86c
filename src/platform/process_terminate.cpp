// Ending a process tree. A walk followed by kills lets members fork while
// they are being killed (a shell loop forking sleeps leaves hundreds alive),
// and SIGTERM would let the tree run on: so the tree is first frozen with
// SIGSTOP, top-down, found again by scanning every process's parent until
// a scan finds no new member, and only then killed with SIGKILL.
//
// Every member is known by its pid and start time and reached through a
// pidfd taken after that check, so a recycled pid is never signalled; a
// member whose parent exited meanwhile (and which was reparented) is still
// ended. A member that cannot be signalled, or a freeze that does not end in
// time, continues every member this call stopped: nothing is left frozen.
// What remains: a member that forks and exits between being found and being
// stopped can orphan its child outside the tree.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/process.h"
#include "platform/process_internal.h"

namespace platform {
namespace {

constexpr const char* kProcRoot = "/proc";
constexpr auto kFreezeLimit = std::chrono::seconds(3);
constexpr auto kStopPoll = std::chrono::milliseconds(1);
constexpr auto kDeathLimit = std::chrono::seconds(5);

struct ListedProcess {
  std::int64_t id = 0;
  std::int64_t parent_id = 0;
  std::uint64_t start_time = 0;
  std::uint64_t flags = 0;
};

// Every process with its parent: /proc lists thread group leaders only.
std::vector<ListedProcess> ScanProcesses() {
  std::vector<ListedProcess> listed;
  DIR* proc = opendir(kProcRoot);
  if (proc == nullptr) return listed;
  proc::FileText text;
  while (const dirent* entry = readdir(proc)) {
    std::int64_t id = 0;
    if (!proc::DecimalName(entry->d_name, id)) continue;
    const std::string name = std::string(entry->d_name) + "/stat";
    proc::StatFields stat;
    if (proc::ReadFileAt(dirfd(proc), name.c_str(), text) && proc::ParseStat(text.view(), stat))
      listed.push_back({id, stat.parent_id, stat.start_time, stat.flags});
  }
  closedir(proc);
  return listed;
}

std::int64_t PidMax() {
  proc::FileText text;
  if (!proc::ReadFileAt(AT_FDCWD, "/proc/sys/kernel/pid_max", text)) return 4194304;
  return std::strtoll(std::string(text.view()).c_str(), nullptr, 10);
}

int OpenPidfd(std::int64_t id) { return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0)); }

int SendSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

struct Member {
  std::int64_t id = 0;
  std::uint64_t start_time = 0;
  int pidfd = -1;        // none for the caller
  bool stopped = false;  // this call sent it SIGSTOP
};

enum class Joined { kMember, kGone, kRefused };

// The members found so far, in the order they were found (top-down).
struct Tree {
  std::vector<Member> members;
  std::unordered_map<std::int64_t, std::size_t> index;
  bool holds_caller = false;
  Tree() = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    for (const Member& m : members)
      if (m.pidfd >= 0) close(m.pidfd);
  }
};

// The pidfd is taken before the check of the start time (and parent), so it
// names the very process that was found, or the process is left out.
Joined Join(Tree& tree, const ListedProcess& found, bool check_parent) {
  if (found.id == getpid()) {
    tree.holds_caller = true;
    tree.index.emplace(found.id, tree.members.size());
    tree.members.push_back({found.id, found.start_time, -1, false});
    return Joined::kMember;
  }
  const int pidfd = OpenPidfd(found.id);
  if (pidfd < 0) return errno == ESRCH ? Joined::kGone : Joined::kRefused;
  proc::StatFields now;
  const bool same = proc::ReadProcessStat(kProcRoot, found.id, now) &&
                    now.start_time == found.start_time &&
                    (!check_parent || now.parent_id == found.parent_id);
  if (!same || SendSignal(pidfd, 0) != 0) {
    const Joined answer = !same || errno == ESRCH ? Joined::kGone : Joined::kRefused;
    close(pidfd);
    return answer;
  }
  tree.index.emplace(found.id, tree.members.size());
  tree.members.push_back({found.id, found.start_time, pidfd, false});
  return Joined::kMember;
}

// The target and its descendants as one walk finds them, top-down; false
// when one cannot be signalled.
bool JoinFirstWalk(Tree& tree, const std::vector<ListedProcess>& all, std::size_t target) {
  std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
  for (std::size_t i = 0; i < all.size(); ++i) children[all[i].parent_id].push_back(i);
  std::unordered_set<std::int64_t> seen{all[target].id};
  std::deque<std::size_t> queue{target};
  while (!queue.empty()) {
    const ListedProcess& found = all[queue.front()];
    queue.pop_front();
    if (Join(tree, found, false) == Joined::kRefused) return false;
    if (const auto kids = children.find(found.id); kids != children.end())
      for (const std::size_t k : kids->second)
        if (seen.insert(all[k].id).second) queue.push_back(k);
  }
  return true;
}

bool ShowsStopped(const Member& m) {
  proc::StatFields stat;
  if (!proc::ReadProcessStat(kProcRoot, m.id, stat) || stat.start_time != m.start_time) return true;
  return stat.state == 'T' || stat.state == 't' || stat.state == 'Z' || stat.state == 'X';
}

bool StopAll(Tree& tree, std::chrono::steady_clock::time_point deadline) {
  for (Member& m : tree.members) {
    if (m.pidfd < 0 || m.stopped) continue;
    if (SendSignal(m.pidfd, SIGSTOP) != 0 && errno != ESRCH) return false;
    m.stopped = true;
  }
  for (const Member& m : tree.members) {
    while (m.pidfd >= 0 && !ShowsStopped(m)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(kStopPoll);
    }
  }
  return true;
}

// Stops members and scans for their children until a scan finds none new.
bool Freeze(Tree& tree) {
  const auto deadline = std::chrono::steady_clock::now() + kFreezeLimit;
  for (;;) {
    if (!StopAll(tree, deadline)) return false;
    const std::size_t before = tree.members.size();
    for (const ListedProcess& found : ScanProcesses()) {
      const auto parent = tree.index.find(found.parent_id);
      if (parent == tree.index.end() || tree.index.count(found.id) != 0 ||
          found.start_time < tree.members[parent->second].start_time)
        continue;
      if (Join(tree, found, true) == Joined::kRefused) return false;
    }
    if (tree.members.size() == before) return true;
  }
}

void ContinueStopped(const Tree& tree) {
  for (const Member& m : tree.members)
    if (m.stopped) SendSignal(m.pidfd, SIGCONT);
}

// True when every member other than the caller has ended (a zombie has).
bool KillAndWait(const Tree& tree) {
  std::vector<pollfd> pending;
  for (const Member& m : tree.members) {
    if (m.pidfd < 0) continue;
    SendSignal(m.pidfd, SIGKILL);
    pending.push_back({m.pidfd, POLLIN, 0});
  }
  const auto deadline = std::chrono::steady_clock::now() + kDeathLimit;
  while (!pending.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = poll(pending.data(), pending.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    std::erase_if(pending, [](const pollfd& p) { return p.revents != 0; });
  }
  return true;
}

// One pidfd per member can pass the usual soft limit of open files.
struct OpenFileLimitRaised {
  rlimit saved{};
  bool raised = false;
  OpenFileLimitRaised() {
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0 || saved.rlim_cur >= saved.rlim_max) return;
    rlimit wider = saved;
    wider.rlim_cur = saved.rlim_max;
    raised = setrlimit(RLIMIT_NOFILE, &wider) == 0;
  }
  ~OpenFileLimitRaised() {
    if (raised) setrlimit(RLIMIT_NOFILE, &saved);
  }
};

}  // namespace

bool TerminateProcessTree(std::int64_t id) {
  if (id <= 1 || id > PidMax()) return false;
  const std::vector<ListedProcess> all = ScanProcesses();
  std::size_t target = all.size();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].id == id) target = i;
  if (target == all.size() || (all[target].flags & proc::kKernelThreadFlag) != 0) return false;
  bool ended = false, caller_member = false;
  {
    OpenFileLimitRaised limit;
    Tree tree;
    if (!JoinFirstWalk(tree, all, target) || tree.members.empty()) return false;
    if (!Freeze(tree)) {
      ContinueStopped(tree);
      return false;
    }
    ended = KillAndWait(tree);
    caller_member = tree.holds_caller;
  }
  if (caller_member) kill(getpid(), SIGKILL);  // the caller ends last
  return ended;
}

}  // namespace platform
