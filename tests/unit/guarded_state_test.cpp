// The package's per-process state used by several script threads at once:
// one value per process, never a data race (run also under ThreadSanitizer:
// scripts/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "files/lines.h"
#include "scripts/script_runner.h"
#include "search/pattern.h"
#include "stemlists/savedstems.h"
#include "strings/messages.h"

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 2000;

// Runs the body on all threads at once, passing each its index from 0 to kThreads - 1. The body is
// captured by reference, which holds because every thread is joined before the function returns; t
// is copied since the loop goes on changing it.
template <typename Body>
void OnThreads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&body, t] { body(t); });
  for (std::thread& thread : threads) thread.join();
}

TEST(GuardedState, SearchCaseSwitch) {
  OnThreads([](int t) {
    for (int i = 0; i < kRounds; ++i) {
      // In the same round, threads with even and odd indexes write opposite values, so the writes
      // really compete.
      search::SetSearchCaseSensitive((i + t) % 2 == 0);
      // The value is not checked, as another thread may have switched it since the line above. The
      // read matters for being concurrent with the writes.
      [[maybe_unused]] const bool seen = search::SearchCaseSensitive();
    }
  });
  search::SetSearchCaseSensitive(true);
  EXPECT_TRUE(search::SearchCaseSensitive());
}

TEST(GuardedState, ValidationMessages) {
  const auto message = static_cast<strings::Message>(0);
  OnThreads([message](int t) {
    for (int i = 0; i < kRounds; ++i) {
      strings::SetMessageText(message, "text of thread " + std::to_string(t));
      // Only the common prefix can be expected: the text may already be that of another thread,
      // but it must be a complete one.
      EXPECT_EQ(strings::MessageText(message).rfind("text of thread ", 0), 0u);
    }
  });
  // The texts last for the whole process, so the default must be back before other tests read
  // them.
  strings::ResetMessageTexts();
  EXPECT_EQ(strings::MessageText(message), strings::DefaultMessageText(message));
}

TEST(GuardedState, SavedLocalStems) {
  OnThreads([](int t) {
    for (int i = 0; i < kRounds; ++i) {
      // Each thread stores its own letter at the same length, so a block read back has 64
      // characters whichever thread kept it last.
      stemlists::KeepSavedBlock(std::string(64, static_cast<char>('a' + t)));
      const std::optional<std::string> block = stemlists::SavedBlock();
      // A failed ASSERT returns from the lambda and ends only this thread's loop, before the empty
      // optional is dereferenced.
      ASSERT_TRUE(block.has_value());
      EXPECT_EQ(block->size(), 64u);
    }
  });
}

// Nothing is compared here. Each thread records its own name 200 times, and the test shows only
// that this neither crashes nor, under ThreadSanitizer, races.
TEST(GuardedState, FunctionsAddedForScriptThreads) {
  OnThreads([](int t) {
    for (int i = 0; i < 200; ++i)
      scripts::RecordAddedFunction({"F" + std::to_string(t), "module", "entry"});
  });
}

// Each thread walks the lines of its own file and of one shared file, so
// the line index is used from all of them at once.
TEST(GuardedState, LineIndex) {
  // The process id keeps test processes running at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("korvan-guarded-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const std::string& name) {
    std::ofstream out(dir / name, std::ios::binary);
    for (int line = 1; line <= 3000; ++line) out << name << ' ' << line << "\r\n";
    return (dir / name).string();
  };
  const std::string shared = write("shared");
  std::vector<std::string> own;
  for (int t = 0; t < kThreads; ++t) own.push_back(write("own" + std::to_string(t)));
  // Shared by all threads, so the counter itself must be atomic.
  std::atomic<int> wrong{0};
  OnThreads([&](int t) {
    for (int i = 0; i < 300; ++i) {
      const int number = 1 + (i * 37 + t * 101) % 3000;
      // The cast gives both pointers the same type, which the braced list needs. Switching between
      // the files in each round mixes requests for the shared file with those for a private one.
      for (const std::string* file : {static_cast<const std::string*>(&own[t]), &shared}) {
        const files::LocatedLine line = files::LocateLine(
            files::kPlainMode, *file, number, files::LineRead::kText, files::Report::kQuiet);
        const std::string name = std::filesystem::path(*file).filename().string();
        // The expected text has no CR LF, and the file name in it reveals a line taken from the
        // wrong file.
        if (line.text != name + ' ' + std::to_string(number)) ++wrong;
      }
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
