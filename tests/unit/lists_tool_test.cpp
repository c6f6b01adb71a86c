// korvan-lists, run as a user runs it, against a store this process holds
// (so that the store lives between the tool's runs) and changes itself.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "env_guard.h"
#include "frame/attach.h"
#include "platform/shm.h"
#include "stemlists/record.h"
#include "stemlists/store.h"

namespace stemlists {
namespace {

using testing_support::Child;
using testing_support::EnvGuard;

struct Outcome {
  // The tool's exit status, or -1 if it could not be started or did not exit normally.
  int status;
  std::string output;  // standard output and error together
};

// `args` are shell words; `environment` assignments for the tool alone.
Outcome RunTool(const std::string& args, const std::string& environment = "") {
  // The assignments stand before the command, so the shell sets them for the tool only. The tool's
  // path is a string literal joined in by the preprocessor's macro.
  const std::string line = environment + " " KORVAN_LISTS_TOOL " " + args + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  Outcome outcome{-1, ""};
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  // Read to the end before pclose, which waits for the tool: a tool with more output than the pipe
  // holds could not finish otherwise.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Builds the record bytes for a target, a stem and its tail/value pairs. The result of Finish is
// used without a test, so pass only parts that the builder accepts.
std::string Record(const std::string& target, const std::string& stem,
                   const std::vector<std::pair<std::string, std::string>>& pairs = {}) {
  RecordBuilder builder(target, stem);
  for (const auto& [tail, value] : pairs) builder.Add(tail, value);
  return *builder.Finish();
}

// The instance name is made from the test's name and the process id, so tests running at the same
// time have separate stores. KORVAN_INSTANCE is set before OpenStore and inherited by the tool,
// which is how both reach the same store.
class ListsTool : public ::testing::Test {
 protected:
  ListsTool()
      : instance_("lt" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  std::to_string(getpid())),
        env_("KORVAN_INSTANCE", instance_) {
    OpenStore();
  }
  ~ListsTool() override {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      // The dashes on both sides keep an instance ending in 12 from matching one ending in 123.
      if (entry.path().filename().string().find("-" + instance_ + "-") != std::string::npos)
        std::filesystem::remove(entry.path(), error);
    }
  }
  // Must stay declared before env_, whose initializer reads it.
  std::string instance_;
  EnvGuard env_;
};

TEST_F(ListsTool, UsageIsRefusedWithStatusTwo) {
  // No command, an unknown one, too many or too few arguments, an unknown option, an empty name
  // and a name of 256 characters all count as wrong usage.
  const std::vector<std::string> wrong{"", "bogus", "list extra", "show", "free a b", "export A",
                                       "import A", "--verbose list", "show ''",
                                       "show " + std::string(256, 'x')};
  for (const std::string& args : wrong) EXPECT_EQ(RunTool(args).status, 2) << args;
  const Outcome help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: korvan-lists"), std::string::npos);
}

TEST_F(ListsTool, ListAndShowWhatThisProcessWrote) {
  // The value holds a tab, a control character, a quote and a backslash, each of which needs an
  // escape when shown.
  ASSERT_TRUE(PutStemItemRecord("JOBS", 7, Record("t 1", "O", {{"1", "a\tb\x01\"\\"}, {"NAME", ""}})));
  ASSERT_TRUE(PutStemItemRecord("JOBS", 0, Record("", "P", {{"", "whole"}})));
  ASSERT_TRUE(PutStemItemRecord("OTHER", 0, Record("", "Q")));
  const Outcome list = RunTool("list");
  EXPECT_EQ(list.status, 0);
  // A line of the list is name, number of items and the sum of their record sizes in bytes,
  // separated by tabs.
  EXPECT_EQ(list.output, "JOBS\t2\t" + std::to_string(Record("t 1", "O", {{"1", "a\tb\x01\"\\"}, {"NAME", ""}}).size() +
                                                       Record("", "P", {{"", "whole"}}).size()) +
                             "\nOTHER\t1\t" + std::to_string(Record("", "Q").size()) + "\n");
  // The name is given in lower case and still finds JOBS. Items come in the order they were put,
  // so id 7 stands before id 0.
  const Outcome show = RunTool("show jobs");
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.output,
            "item 1  id 7  target \"t 1\"  stem O\n"
            "  O.1 = \"a\\tb\\x01\\\"\\\\\"\n"
            "  O.NAME = \"\"\n"
            "item 2  id 0  target \"\"  stem P\n"
            "  P. = \"whole\"\n");
  // A name that is well formed but not in the store gives 1, unlike the 2 for wrong usage.
  EXPECT_EQ(RunTool("show missing").status, 1);
  EXPECT_EQ(RunTool("free missing").status, 1);
}

TEST_F(ListsTool, FreedFromTheShellWhileThisProcessHasItOpen) {
  ASSERT_TRUE(PutStemItemRecord("HELD", 0, Record("", "S")));
  ASSERT_TRUE(IsStemListOpen("HELD"));
  // The list is freed by another process, and this one must notice although it had the list open:
  // it is no longer open, there is nothing left to drop, and its size is 0.
  EXPECT_EQ(RunTool("free held").status, 0);
  EXPECT_FALSE(IsStemListOpen("HELD"));
  EXPECT_FALSE(DropStemList("HELD"));
  EXPECT_EQ(StemListSize("HELD"), 0u);
  EXPECT_EQ(RunTool("list").output, "");
}

TEST_F(ListsTool, CheckRepairsAStoreLeftByAKilledWriter) {
  // Killed inside a removal from the middle: the journal holds the shift.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(PutStemItemRecord("K", 0, Record("", "S" + std::to_string(i))));
  // The removal runs in a child, so that being killed halfway does not end the test itself.
  Child child([] {
    testing::KillAtStep(2);
    TakeStemItem("K", {}, 6, false);
    return 0;
  });
  // The child would return 0 if it got through the removal; -1 shows that it was stopped inside
  // it.
  EXPECT_EQ(child.Wait(), -1);
  const Outcome check = RunTool("check");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output,
            "repaired: a process died while changing the store; its change was finished or dropped\n"
            "1 lists, consistent\n");
  // Eight of nine items remain, so here the interrupted removal was finished, not dropped. The
  // names S0 to S8 are equally long, so one record's size times eight is the total.
  EXPECT_EQ(RunTool("list").output, "K\t8\t" + std::to_string(8 * Record("", "S0").size()) + "\n");
  // The repair is reported once; a second check finds nothing left to do.
  EXPECT_EQ(RunTool("check").output, "1 lists, consistent\n");
}

TEST_F(ListsTool, CheckReportsADamagedTable) {
  ASSERT_TRUE(PutStemItemRecord("A", 0, Record("", "S")));
  ASSERT_TRUE(PutStemItemRecord("B", 0, Record("", "S")));
  void* base = nullptr;
  ASSERT_EQ(platform::OpenOrCreateSharedMem(&base, frame::kListTableName, frame::kListTableSize),
            platform::NO_ERROR);
  // The table has 2 bytes before its first slot, and a slot begins with its name, so this is the
  // name in the second slot. One byte is enough to turn "B" into "A".
  char* second_name = static_cast<char*>(base) + 2 + frame::kListSlotSize;
  second_name[0] = 'A';
  const Outcome check = RunTool("check");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.output, "problem: table slot 2: A appears twice\n2 lists, NOT consistent\n");
  // With the name put back the last check must succeed, so the duplicate was the only problem.
  second_name[0] = 'B';
  platform::DosFreeMem(base);
  EXPECT_EQ(RunTool("check").status, 0);
}

TEST_F(ListsTool, AStoreThatCannotBeUsedIsStatusThree) {
  // A directory block of the wrong size, under an instance nobody holds.
  const std::string other = instance_ + "x";
  // The name carries the user id and the instance, so the tool takes this one-byte file for its
  // directory block.
  const std::string directory =
      "/dev/shm/korvan-" + std::to_string(getuid()) + "-" + other + "-SHAREMEM.KORVANS";
  // The temporary stream closes at the end of the statement, so the byte is written before the
  // tool starts.
  std::ofstream(directory) << "x";
  for (const char* command : {"list", "check", "show a"})
    EXPECT_EQ(RunTool(command, "KORVAN_INSTANCE=" + other).status, 3)
        << command;
  std::error_code error;
  // The fixture's destructor looks for its own instance between dashes and does not match this
  // name with the added "x", so the files are removed here.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    if (entry.path().filename().string().find("-" + other + "-") != std::string::npos)
      std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace
}  // namespace stemlists
