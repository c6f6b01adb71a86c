// What wakes the watchers: one inotify instance shared by every watcher,
// where a watch belongs to the inode and not to its caller, and the listing
// command bounded in time.
#include "platform/command_output.h"
#include "platform/watch_events.h"
#include "scripts/watchers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace platform;

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/korvan-watch-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

void Touch(const std::string& path) { std::ofstream(path) << "x\n"; }

// The bits seen within a second (several events may come apart).
std::uint32_t BitsWithin(WatchWaiter& waiter, std::uint32_t wanted) {
  std::uint32_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!(seen & wanted) && std::chrono::steady_clock::now() < deadline)
    seen |= WaitForWatchBits(waiter, 100);
  return seen;
}

// Two users of one directory: the second add must neither replace the
// first's mask nor, when it leaves, take the watch with it.
TEST(WatchEvents, SharedWatchKeepsEveryUser) {
  ScratchDir dir;
  auto first = NewWatchWaiter(true);
  auto second = NewWatchWaiter(true);
  WatchPoint changes{dir.path, "", kWatchChanged};
  WatchPoint reads{dir.path, "", kWatchRead};
  ASSERT_TRUE(ArmWatchPoint(*first, changes));
  ASSERT_TRUE(ArmWatchPoint(*second, reads));
  EXPECT_EQ(changes.watch, reads.watch);
  Touch(dir.path + "/a");
  EXPECT_TRUE(BitsWithin(*first, kWatchChanged) & kWatchChanged);
  EXPECT_FALSE(WaitForWatchBits(*second, 200) & kWatchChanged);
  DisarmWatchPoint(*second, reads);
  Touch(dir.path + "/b");
  EXPECT_TRUE(BitsWithin(*first, kWatchChanged) & kWatchChanged);
  DisarmWatchPoint(*first, changes);
}

// A name in its parent: only events naming it, and a removal shows as such.
TEST(WatchEvents, EntryPointSeesItsNameOnly) {
  ScratchDir dir;
  auto waiter = NewWatchWaiter(true);
  WatchPoint entry{dir.path, "f", kWatchAppeared | kWatchVanished};
  ASSERT_TRUE(ArmWatchPoint(*waiter, entry));
  Touch(dir.path + "/other");
  EXPECT_EQ(0u, WaitForWatchBits(*waiter, 200));
  Touch(dir.path + "/f");
  EXPECT_TRUE(BitsWithin(*waiter, kWatchAppeared) & kWatchAppeared);
  unlink((dir.path + "/f").c_str());
  EXPECT_TRUE(BitsWithin(*waiter, kWatchVanished) & kWatchVanished);
  DisarmWatchPoint(*waiter, entry);
}

// A path replaced by another inode is watched again at the next arm.
TEST(WatchEvents, ReplacedPathIsWatchedAgain) {
  ScratchDir dir;
  const std::string file = dir.path + "/f";
  Touch(file);
  auto waiter = NewWatchWaiter(true);
  WatchPoint self{file, "", kWatchChanged};
  ASSERT_TRUE(ArmWatchPoint(*waiter, self));
  Touch(dir.path + "/g");
  ASSERT_EQ(0, rename((dir.path + "/g").c_str(), file.c_str()));
  WaitForWatchBits(*waiter, 200);
  ASSERT_TRUE(ArmWatchPoint(*waiter, self));
  std::ofstream(file, std::ios::app) << "more\n";
  EXPECT_TRUE(BitsWithin(*waiter, kWatchChanged) & kWatchChanged);
  DisarmWatchPoint(*waiter, self);
}

TEST(WatchEvents, PollingWaiterWatchesNothing) {
  ScratchDir dir;
  auto waiter = NewWatchWaiter(false);
  WatchPoint self{dir.path, "", kWatchChanged};
  EXPECT_FALSE(ArmWatchPoint(*waiter, self));
  PostWatchBits(*waiter, kWatchPosted);
  EXPECT_EQ(kWatchPosted, WaitForWatchBits(*waiter, 1000));
}

// A listing that hangs is killed with its whole group: no program of it
// stays behind.
TEST(CommandOutput, TimeOutKillsTheGroup) {
  ScratchDir dir;
  const std::string pid_file = dir.path + "/pid";
  const auto output = RunCommandForOutput(
      "/bin/sh", "sleep 30 & echo $! > '" + pid_file + "'; wait", 300, nullptr);
  EXPECT_FALSE(output.has_value());
  long pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    gone = !stat || text.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

TEST(CommandOutput, OutputAndStatus) {
  EXPECT_EQ("a\nb\n", RunCommandForOutput("/bin/sh", "echo a; echo b >&2; echo b", 5000, nullptr));
  EXPECT_FALSE(RunCommandForOutput("/bin/sh", "echo a; exit 3", 5000, nullptr).has_value());
}

// The directory quoted for the shell whatever it holds; the free-space line
// cut off.
TEST(DirListing, HostileNameAndLastLineCut) {
  ScratchDir dir;
  const std::string odd = dir.path + "/a b'c\";d $(x)";
  ASSERT_EQ(0, mkdir(odd.c_str(), 0700));
  Touch(odd + "/entry");
  const auto listing = scripts::DirListing("/bin/sh", odd);
  ASSERT_TRUE(listing.has_value());
  EXPECT_NE(std::string::npos, listing->find(" entry"));
  EXPECT_EQ(std::string::npos, listing->find('%'));
  EXPECT_FALSE(scripts::DirListing("/bin/sh", dir.path + "/none").has_value());
}

}  // namespace
