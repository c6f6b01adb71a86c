// The shared stem-list store: item layout, order and selection, the table's
// limit, several processes at once, and processes killed midway.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "env_guard.h"
#include "frame/attach.h"
#include "platform/sync.h"
#include "stemlists/record.h"
#include "stemlists/store.h"

namespace stemlists {
namespace {

using testing_support::Child;
using testing_support::EnvGuard;

// Tests the shared stem-list store: first record bytes and list names, then order, selection,
// limits and growth within one process, and last several processes that share lists, die midway or
// exit. Each fixture test sets KORVAN_INSTANCE to a name made from the test's name and process id
// before it opens the store, which keeps runs apart and lets the destructor find its shared memory
// files. Children report by exit code, and the parent then checks what the lists hold.
std::string InstanceName() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return "sl" + name + std::to_string(getpid());
}

// A store of the test's own, removed with everything in it at the end.
class Store : public ::testing::Test {
 protected:
  Store() : instance_(InstanceName()), env_("KORVAN_INSTANCE", instance_) { OpenStore(); }
  // The dashes on both sides of the name matter: without the last one, the files of any instance
  // whose name merely begins with this one would go too.
  ~Store() override {
    std::error_code error;
    const std::string mark = "-" + instance_ + "-";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      if (entry.path().filename().string().find(mark) != std::string::npos)
        std::filesystem::remove(entry.path(), error);
    }
  }
  // Must stay ahead of env_: members are built in the order they are declared, and the guard needs
  // the finished name.
  std::string instance_;
  EnvGuard env_;
};

std::string Record(const std::string& target, const std::string& stem,
                   const std::vector<std::pair<std::string, std::string>>& pairs = {}) {
  RecordBuilder builder(target, stem);
  for (const auto& [tail, value] : pairs) builder.Add(tail, value);
  return *builder.Finish();
}

std::string StemOf(const StoredItem& item) {
  std::string_view target, stem;
  RecordNames(item.record, target, stem);
  // A copy, because callers pass temporary items and a view into the record would not outlive
  // them.
  return std::string(stem);
}

// The stems of all items from the head, leaving them in place.
std::vector<std::string> Stems(const std::string& list) {
  std::vector<std::string> stems;
  // Every position is a call of its own, so the result is one consistent picture only while no
  // other process changes the list.
  for (std::uint32_t p = 0;; ++p) {
    const auto item = TakeStemItem(list, {}, p, true);
    if (!item) return stems;
    stems.push_back(StemOf(*item));
  }
}

TEST(StemItemRecord, LayoutByteForByte) {
  const std::string record = Record("shop", "ORDER", {{"1", "ten"}, {"", "d"}});
  // Eight bytes of total size (0x24 = 36), eight of variable count, then target, stem and each
  // tail and value, all ended by NUL. The empty tail shows as a lone NUL before d. \0001 is a NUL
  // followed by the digit 1, since an octal escape takes at most three digits. The length is
  // passed because the text holds NULs.
  const std::string expected("\x24\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0shop\0ORDER\0001\0ten\0\0d\0", 36);
  EXPECT_EQ(record, expected);
  RecordBuilder file_form("", "S");
  // The file form has one more NUL at the end, and the size counts it: 16 bytes of header, 1 for
  // the empty target, 2 for S and 1 extra make 20.
  EXPECT_EQ(*file_form.Finish(true), std::string("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0S\0\0", 20));
}

TEST(StemItemRecord, ParseNeverWalksPastTheSize) {
  std::string record = Record("t", "S", {{"A", "1"}, {"B", "2"}});
  // A record claiming more variables than it holds, and bytes after its size.
  record[8] = 9;
  // X and Y lie beyond the stated size; a parser led by the count alone would return them as a
  // third variable.
  const std::string longer = record + std::string("X\0Y\0", 4);
  const auto view = ParseRecord(longer);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->variables.size(), 2u);
  EXPECT_EQ(view->variables[1].second, "2");
  // Ten bytes are fewer than the 16 of the header.
  EXPECT_FALSE(ParseRecord(std::string(10, '\0')));
}

TEST(StemListNames, NormalizedAndLimited) {
  const struct {
    std::string name, normalized;
    bool valid;
  } cases[] = {{"orders", "ORDERS", true},   {"a\\b", "A_B", true},    {"", "", false},
               {std::string(255, 'x'), std::string(255, 'X'), true}, {std::string(256, 'x'), "", false}};
  for (const auto& c : cases) {
    // Normalizing changes the string in place, so it works on a copy.
    std::string name = c.name;
    EXPECT_EQ(NormalizeListName(name), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(name, c.normalized);
    }
  }
}

TEST_F(Store, ItemsKeepOrderIdsAndBytes) {
  const std::string a1 = Record("t", "A", {{"1", "x"}});
  ASSERT_TRUE(PutStemItemRecord("L", 1, a1));
  ASSERT_TRUE(PutStemItemRecord("L", 0, Record("", "B")));
  ASSERT_TRUE(PutStemItemRecord("L", 2, Record("u", "A")));
  EXPECT_EQ(StemListSize("L"), 3u);
  const auto first = TakeStemItem("L", {}, 0, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->record, a1);
  EXPECT_EQ(first->id, 1u);

  // An empty or zero field matches every item, and the fields that are set must all match: stem A
  // with id 1 and target u finds nothing, as item 1 has target t. The position found counts from
  // the head, not from the start of the search: stem A from 1 passes B and gives 2.
  const struct {
    ItemCriteria criteria;
    std::uint32_t from;
    int position;  // -1: no match
  } cases[] = {{{"A", 0, ""}, 0, 0}, {{"A", 0, ""}, 1, 2}, {{"", 2, ""}, 0, 2},
               {{"", 0, "t"}, 0, 0}, {{"A", 1, "u"}, 0, -1}, {{"", 0, ""}, 1, 1},
               {{"", 0, ""}, 3, -1}, {{"C", 0, ""}, 0, -1}};
  for (const auto& c : cases) {
    const auto item = TakeStemItem("L", c.criteria, c.from, true);
    EXPECT_EQ(item ? static_cast<int>(item->position) : -1, c.position)
        << c.criteria.stem << " " << c.criteria.id << " " << c.criteria.target << " from " << c.from;
  }
  EXPECT_FALSE(TakeStemItem("NOSUCH", {}, 0, true));
}

TEST_F(Store, RemovalsKeepOrderAndTheEmptiedListGoes) {
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(PutStemItemRecord("L", i, Record("", "S" + std::to_string(i))));
  // Near the head, near the tail, at both ends.
  for (std::uint32_t p : {2u, 5u, 0u, 5u}) ASSERT_TRUE(TakeStemItem("L", {}, p, false));
  // Positions refer to the list as it is after the removals before: 2 takes S2, 5 then takes S6, 0
  // takes S0 and the second 5 takes S8.
  EXPECT_EQ(Stems("L"), (std::vector<std::string>{"S1", "S3", "S4", "S5", "S7"}));
  while (TakeStemItem("L", {}, 0, false)) {
  }
  EXPECT_EQ(StemListSize("L"), 0u);
  // Taking the last item removed the list itself, so there is nothing to open without creating it,
  // and nothing to drop.
  EXPECT_FALSE(AttachStemList("L", false));
  EXPECT_FALSE(DropStemList("L"));
}

TEST_F(Store, GrowsToManyItemsAndLargeRecords) {
  const std::string big = Record("", "BIG", {{"V", std::string(300000, 'v')}});
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(PutStemItemRecord("L", i, Record("", "S")));
  // Id 7 is already in use; ids need not be unique, and the item still goes to the tail.
  ASSERT_TRUE(PutStemItemRecord("L", 7, big));
  EXPECT_EQ(StemListSize("L"), 20001u);
  const auto last = TakeStemItem("L", {}, 20000, true);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->record, big);
  // The small items had their position as id, so this shows that growth left them in place.
  EXPECT_EQ(TakeStemItem("L", {}, 12345, true)->id, 12345u);
}

TEST_F(Store, TableHoldsNinetyLists) {
  // Opening with true creates the list, and even an empty one takes a place in the table.
  for (int i = 0; i < 90; ++i) ASSERT_TRUE(AttachStemList("L" + std::to_string(i), true)) << i;
  EXPECT_FALSE(AttachStemList("L90", true));
  EXPECT_FALSE(PutStemItemRecord("L90", 0, Record("", "S")));
  EXPECT_TRUE(DropStemList("L0"));
  EXPECT_TRUE(PutStemItemRecord("L90", 0, Record("", "S")));
  // The last list must still be found after the first one's place was freed and used again.
  EXPECT_TRUE(AttachStemList("L89", false));
}

// A pipe on which a child and the parent tell each other to go on.
struct Signal {
  int fds[2];
  Signal() { EXPECT_EQ(pipe(fds), 0); }
  ~Signal() { close(fds[0]), close(fds[1]); }
  void Give() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  // Blocks until a byte arrives; one Give releases one Wait. The pipe must exist before the Child
  // is started, so that both processes hold it.
  bool Wait() {
    char c;
    return read(fds[0], &c, 1) == 1;
  }
};

TEST_F(Store, RemovalMovingNamesDownNeverMixesLists) {
  for (const char* name : {"A", "B", "C", "D"}) ASSERT_TRUE(PutStemItemRecord(name, 0, Record("", name)));
  Signal opened, removed;
  Child child([&] {
    // Lists behind the removed ones, opened before the removal.
    if (!AttachStemList("C", false) || !AttachStemList("D", false)) return 10;
    // The parent may remove lists only after this, so that the child's lists were opened at their
    // old places in the table. The separate exit codes tell which check failed.
    opened.Give();
    removed.Wait();
    if (StemOf(*TakeStemItem("C", {}, 0, true)) != "C") return 11;
    if (!PutStemItemRecord("D", 0, Record("", "D2"))) return 12;
    // B is a new list under an old name: this process never opened it.
    if (IsStemListOpen("B") || DropStemList("B")) return 13;
    return IsStemListOpen("C") && DropStemList("C") ? 0 : 14;
  });
  ASSERT_TRUE(opened.Wait());
  ASSERT_TRUE(DropStemList("A"));
  ASSERT_TRUE(DropStemList("B"));
  ASSERT_TRUE(PutStemItemRecord("B", 0, Record("", "NEWB")));
  removed.Give();
  EXPECT_EQ(child.Wait(), 0);
  // D2 was added by the child after the names had moved, so finding it here shows that it reached
  // D and not a neighbour.
  EXPECT_EQ(Stems("D"), (std::vector<std::string>{"D", "D2"}));
  EXPECT_EQ(Stems("B"), (std::vector<std::string>{"NEWB"}));
  EXPECT_FALSE(AttachStemList("C", false));
}

TEST_F(Store, ChildKilledHoldingTheMutex) {
  ASSERT_TRUE(PutStemItemRecord("L", 1, Record("", "S")));
  Signal holding;
  Child child([&] {
    platform::HMTX mutex = nullptr;
    if (platform::OpenOrCreateMutexSem(frame::kListMutexName, &mutex) != platform::NO_ERROR) return 1;
    platform::DosRequestMutexSem(mutex, platform::SEM_INDEFINITE_WAIT);
    holding.Give();
    // Far longer than the parent needs, so the kill finds the mutex still held.
    sleep(20);
    return 0;
  });
  ASSERT_TRUE(holding.Wait());
  child.Kill();
  // Succeeds only if the store can take over a mutex whose owner has died.
  EXPECT_TRUE(PutStemItemRecord("L", 2, Record("", "T")));
  EXPECT_EQ(Stems("L"), (std::vector<std::string>{"S", "T"}));
}

// A child killed at each step of a removal from the middle, an append that
// grows the list and a list removal that moves names: afterwards the lists
// hold what they held before or after each change, never anything else.
TEST_F(Store, ChildKilledAtAnyStepLosesAtMostItsItem) {
  // Each round arms the kill one step later. Lists left by the round before are dropped first,
  // since they may be in any of the permitted states.
  for (int step = 1; step <= 24; ++step) {
    for (const char* name : {"K", "M", "N"}) DropStemList(name);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(PutStemItemRecord("K", 0, Record("", "S" + std::to_string(i))));
    ASSERT_TRUE(PutStemItemRecord("M", 0, Record("", "M")));
    ASSERT_TRUE(PutStemItemRecord("N", 0, Record("", "N")));
    Child child([&] {
      testing::KillAtStep(step);
      TakeStemItem("K", {}, 250, false);  // shifts 5 entries
      PutStemItemRecord("K", 0, Record("", "NEW"));  // the block is full: it grows
      DropStemList("M");                             // N moves down
      testing::KillAtStep(0);
      return 0;
    });
    // The exit code is not checked: the child is meant to be killed, or to finish if the step lies
    // beyond its last one.
    child.Wait();
    std::vector<std::string> stems = Stems("K");
    std::vector<std::string> expected;
    for (int i = 0; i < 256; ++i) expected.push_back("S" + std::to_string(i));
    // What is expected follows from how far the child got. If position 250 no longer holds S250,
    // the removal took effect and S251 to S255 must have moved down once each; a doubled or lost
    // entry from a half-done shift fails the comparison.
    if (stems.size() > 250 && stems[250] != "S250") expected.erase(expected.begin() + 250);
    if (!stems.empty() && stems.back() == "NEW") expected.push_back("NEW");
    EXPECT_EQ(stems, expected) << "killed at step " << step;
    EXPECT_EQ(Stems("N"), std::vector<std::string>{"N"}) << "killed at step " << step;
    const std::vector<std::string> m = Stems("M");
    EXPECT_TRUE(m.empty() || m == std::vector<std::string>{"M"}) << "killed at step " << step;
    // The store must also stay usable after the kill, for a new list as well as for the old ones.
    EXPECT_TRUE(PutStemItemRecord("O", 0, Record("", "O")));
    EXPECT_TRUE(DropStemList("O"));
  }
}

TEST_F(Store, EightProcessesEachItemArrivesOnce) {
  constexpr int kProcesses = 8, kItems = 300;
  const std::string dir = ::testing::TempDir() + instance_;
  std::filesystem::create_directories(dir);
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<Child>([&, p] {
      std::ofstream out(dir + "/" + std::to_string(p));
      for (int i = 0; i < kItems; ++i) {
        // Process p uses ids p * 1000 + 1 to p * 1000 + 300, so no two items share an id: process
        // 2 at i = 5 writes 2006.
        if (!PutStemItemRecord("SHARED", static_cast<std::uint32_t>(p * 1000 + i + 1), Record("", "S")))
          return 1;
        // The item taken may be one that another process put; each child notes its ids in a file
        // of its own.
        if (const auto item = TakeStemItem("SHARED", {}, 0, false)) out << item->id << "\n";
      }
      return 0;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  // A multiset, so that an item delivered twice is counted twice and not hidden.
  std::multiset<std::uint32_t> seen;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(dir + "/" + std::to_string(p));
    for (std::uint32_t id; in >> id;) seen.insert(id);
  }
  while (const auto item = TakeStemItem("SHARED", {}, 0, false)) seen.insert(item->id);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kItems));
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(seen.count(p * 1000 + i + 1), 1u);
}

TEST_F(Store, ListsOutliveTheirWriterOnlyWhileTheStoreIsHeld) {
  Child writer([] { return PutStemItemRecord("KEPT", 0, Record("", "S")) ? 0 : 1; });
  // The writer is gone, but the fixture still holds the store open, so the list stays.
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_EQ(StemListSize("KEPT"), 1u);

  // A store that nobody holds any more starts afresh for its next user.
  const EnvGuard other("KORVAN_INSTANCE", instance_ + "x");
  // The parent must not open this second store before the child has ended, or it would hold the
  // store and keep the list alive.
  Child first([] {
    OpenStore();
    return PutStemItemRecord("GONE", 0, Record("", "S")) ? 0 : 1;
  });
  ASSERT_EQ(first.Wait(), 0);
  OpenStore();
  EXPECT_EQ(StemListSize("GONE"), 0u);
  EXPECT_TRUE(PutStemItemRecord("GONE", 0, Record("", "S")));
  std::error_code error;
  // The fixture's destructor does not match the name with the added x, so these files are removed
  // here.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    if (entry.path().filename().string().find("-" + instance_ + "x-") != std::string::npos)
      std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace
}  // namespace stemlists
