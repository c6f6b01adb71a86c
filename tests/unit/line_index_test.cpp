#include "files/line_index.h"

#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/lines.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using files::LineRead;
using files::LocatedLine;
using files::Position;
using files::Report;

constexpr std::int64_t kSecond = 1'000'000'000;

void Put(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Writes the bytes over the file in place from another program (dd),
// started without copying this process, to stay within one clock tick.
void WriteInPlaceFromChild(const std::string& file, Position at, const std::string& bytes) {
  const std::string source = file + ".bytes";
  Put(source, bytes);
  const std::string in = "if=" + source, out = "of=" + file,
                    seek = "seek=" + std::to_string(at);
  const char* argv[] = {"dd", in.c_str(), out.c_str(), seek.c_str(), "bs=1", "conv=notrunc",
                        "status=none", nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawnp(&child, "dd", nullptr, nullptr, const_cast<char* const*>(argv), environ),
            0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

platform::FileState StateOf(const std::string& file) {
  files::ReadableFile readable;
  EXPECT_TRUE(files::OpenReadable(file, readable));
  return readable.state;
}

// Waits until the coarse clock has left the tick of the file's times.
void LetSettle(const std::string& file) {
  for (int i = 0; i < 200 && !files::IsSettled(StateOf(file), platform::CoarseClockNow()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Line starts of plain text, as the engine must find them.
std::vector<Position> PlainStarts(const std::string& content) {
  std::vector<Position> starts;
  for (Position s = 0; s < content.size();) {
    starts.push_back(s);
    const std::size_t lf = content.find('\n', s);
    s = lf == std::string::npos ? content.size() : lf + 1;
  }
  return starts;
}

std::string PlainText(const std::string& content, Position start) {
  std::size_t end = content.find('\n', start);
  if (end == std::string::npos) return content.substr(start);
  if (end > start && content[end - 1] == '\r') --end;
  return content.substr(start, end - start);
}

// Lines of many lengths: short ones, empty ones, CR LF and LF ends, and a
// line that spans several checkpoint blocks.
std::string ManyLines(unsigned seed, std::size_t lines) {
  std::mt19937 random(seed);
  std::string content;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t length = i == lines / 2 ? 200'000 : random() % 90;
    content += std::to_string(i) + std::string(length, 'a' + static_cast<char>(i % 26));
    content += random() % 3 == 0 ? "\n" : "\r\n";
  }
  return content + "tail";
}

class LineIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/line-index-test.XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Fixture(const std::string& content, const std::string& name = "f.txt") {
    Put(dir_ / name, content);
    return (dir_ / name).string();
  }

  // Line `number` of `file` agrees with the content in every way it can be
  // asked for.
  void ExpectLine(const std::string& file, const std::string& content, Position number) {
    const std::vector<Position> starts = PlainStarts(content);
    const LocatedLine line = files::LocateLine(files::kPlainMode, file,
                                               static_cast<std::int64_t>(number), LineRead::kText,
                                               Report::kQuiet);
    if (number > starts.size()) {
      EXPECT_FALSE(line.found) << "line " << number;
      return;
    }
    const Position start = starts[number - 1];
    const Position next = number < starts.size() ? starts[number] : content.size();
    EXPECT_EQ(line.start, start) << "line " << number;
    EXPECT_EQ(line.text, PlainText(content, start)) << "line " << number;
    EXPECT_EQ(line.next_start, next) << "line " << number;
    const LocatedLine at = files::LocateLineAt(file, static_cast<std::int64_t>(next - 1),
                                               LineRead::kExtent, Report::kQuiet);
    EXPECT_EQ(at.start, start) << "line " << number;
    EXPECT_EQ(at.line_number, number) << "line " << number;
    EXPECT_EQ(at.next_start, next) << "line " << number;
  }

  fs::path dir_;
};

TEST(LineIndexRule, KeepsOnlyFilesStampedBeforeTheTick) {
  const std::int64_t now = 1'700'000'000 * kSecond + 500'000'123;
  struct Case {
    std::int64_t modified, changed;
    bool settled;
  } cases[] = {
      {now - 1, now - 1, true},
      {now, now - 1, false},          // changed again within this tick
      {now - 1, now, false},          // the status change alone counts too
      {now + 5, now - 1, false},      // stamped ahead of the coarse clock
      {now - kSecond - 123, now - kSecond - 123, true},
      // Whole seconds: a file system that keeps no fraction keeps the file
      // two seconds longer out of the index.
      {1'700'000'000 * kSecond, 1'700'000'000 * kSecond, false},
      {1'699'999'997 * kSecond, 1'699'999'997 * kSecond, true},
  };
  for (const Case& c : cases) {
    platform::FileState state;
    state.modified_ns = c.modified;
    state.changed_ns = c.changed;
    EXPECT_EQ(files::IsSettled(state, now), c.settled) << c.modified << " " << c.changed;
  }
}

TEST(LineIndexRule, CheckpointsStayBounded) {
  EXPECT_EQ(files::CheckpointSpacing(0), Position{65536});
  EXPECT_EQ(files::CheckpointSpacing(Position{1} << 30), Position{65536});
  for (const Position size : {Position{1} << 32, Position{1} << 40})
    EXPECT_LE(size / files::CheckpointSpacing(size), Position{1} << 14) << size;
}

// Every order of asking gives what a fresh read gives, on a file whose
// index is kept, in both modes.
TEST_F(LineIndexTest, AnswersAgreeInEveryOrder) {
  const std::string content = ManyLines(7, 6000);
  const std::string file = Fixture(content);
  LetSettle(file);
  const Position count = PlainStarts(content).size();
  ASSERT_EQ(files::CountLines(files::kPlainMode, file), count);
  EXPECT_TRUE(files::HasLineIndex(StateOf(file), files::kPlainMode));
  std::vector<Position> order;
  for (Position n = 1; n <= count + 1; ++n) order.push_back(n);       // forwards
  for (Position n = count; n >= 37; n -= 37) order.push_back(n);       // backwards
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) order.push_back(1 + random() % (count + 2));
  for (const Position n : order) ExpectLine(file, content, n);
  EXPECT_EQ(files::LocateLine(files::kPlainMode, file, -1, LineRead::kStart, Report::kQuiet).start,
            PlainStarts(content).back());
}

TEST_F(LineIndexTest, QuotedRecordsKeepTheirOwnIndex) {
  std::string content;
  for (int i = 0; i < 5000; ++i)
    content += "\"" + std::to_string(i) + "\",\"a\nb" + std::string(i % 40, 'x') + "\"\r\n";
  const std::string file = Fixture(content);
  LetSettle(file);
  ASSERT_EQ(files::CountLines(files::kPlainMode, file), 10000u);
  ASSERT_EQ(files::CountLines('"', file), 5000u);
  for (std::int64_t n : {1, 2, 4999, 5000, 5001, -1, -5000, 2500, 2501, 17}) {
    const LocatedLine record = files::LocateLine('"', file, n, LineRead::kText, Report::kQuiet);
    const std::int64_t number = n < 0 ? 5001 + n : n;
    ASSERT_EQ(record.found, number <= 5000) << n;
    if (record.found) {
      EXPECT_EQ(record.text.substr(0, record.text.find(',')),
                "\"" + std::to_string(number - 1) + "\"")
          << n;
    }
  }
  EXPECT_TRUE(files::HasLineIndex(StateOf(file), '"'));
  EXPECT_TRUE(files::HasLineIndex(StateOf(file), files::kPlainMode));
}

// Another program rewrites a line in place, keeping the size, so that only
// the times tell: both when it does so within the tick of the first read
// (the index of that read must not be kept) and a tick later.
TEST_F(LineIndexTest, AnotherProcessRewritingALineIsSeen) {
  const std::string before = "aaaa\nbbbb\ncccc\ndddd\n";
  const std::string after = "aa\naa\nbbbbcccc\ndddd\n";  // same size, other line ends
  bool same_tick_seen = false;
  for (int attempt = 0; attempt < 200 && !same_tick_seen; ++attempt) {
    const std::string file = Fixture(before);
    const platform::FileState written = StateOf(file);
    ExpectLine(file, before, 3);
    const bool kept = files::HasLineIndex(written, files::kPlainMode);
    WriteInPlaceFromChild(file, 0, after.substr(0, 15));
    ExpectLine(file, after, 3);
    ExpectLine(file, after, 4);
    // The kernel may stamp the second write finer than its tick; the rule
    // must not count on it.
    if (!files::IsSettled(written, platform::CoarseClockNow())) {
      same_tick_seen = true;
      EXPECT_FALSE(kept);
    }
  }
  EXPECT_TRUE(same_tick_seen) << "no attempt ran within one tick";

  const std::string file = Fixture(before);
  LetSettle(file);
  ExpectLine(file, before, 3);
  ASSERT_TRUE(files::HasLineIndex(StateOf(file), files::kPlainMode));
  WriteInPlaceFromChild(file, 0, after.substr(0, 15));
  ExpectLine(file, after, 3);
  EXPECT_EQ(files::CountLines(files::kPlainMode, file), 4u);
}

TEST_F(LineIndexTest, AFileRenamedOverTheNameIsSeen) {
  const std::string before = ManyLines(1, 3000);
  const std::string after = ManyLines(2, 3000);
  const std::string file = Fixture(before);
  const std::string other = Fixture(after, "other.txt");
  LetSettle(file);
  LetSettle(other);
  ExpectLine(file, before, 2000);
  fs::rename(other, file);
  ExpectLine(file, after, 2000);
  ExpectLine(file, after, 2001);
  EXPECT_EQ(files::CountLines(files::kPlainMode, file), PlainStarts(after).size());
}

// The package's own edits: the engine's splices, in place (the file has a
// second link) or by a new copy, and writes through a handle; each drops
// the file's index at once.
TEST_F(LineIndexTest, OwnEditsDropTheIndex) {
  struct Case {
    const char* name;
    bool linked;
    std::function<void(const std::string&)> edit;
    std::string after;
  } cases[] = {
      {"insert", false, [](const std::string& f) { files::InsertBytes(f, 5, "x\ny\n"); },
       "aaaa\nx\ny\nbbbb\ncccc\n"},
      {"delete", true, [](const std::string& f) { files::DeleteBytes(f, 2, 5); },
       "aabb\ncccc\n"},
      {"replace in place", true,
       [](const std::string& f) { files::ReplaceBytes(f, 0, 6, "a\nbbbb"); },
       "a\nbbbbbbb\ncccc\n"},
      {"handle write", false,
       [](const std::string& f) {
         const platform::HANDLE h = platform::CreateFile(
             f, platform::GENERIC_WRITE, platform::FILE_SHARE_READ, platform::OPEN_EXISTING);
         ASSERT_NE(h, platform::INVALID_HANDLE_VALUE);
         EXPECT_TRUE(platform::WriteAll(h, "a\naa\n"));
         platform::CloseHandle(h);
       },
       "a\naa\nbbbb\ncccc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Fixture("aaaa\nbbbb\ncccc\n");
    if (c.linked) fs::create_hard_link(file, dir_ / "link");
    LetSettle(file);
    ExpectLine(file, "aaaa\nbbbb\ncccc\n", 2);
    const platform::FileState indexed = StateOf(file);
    ASSERT_TRUE(files::HasLineIndex(indexed, files::kPlainMode));
    c.edit(file);
    EXPECT_FALSE(files::HasLineIndex(indexed, files::kPlainMode));
    for (Position n = 1; n <= 5; ++n) ExpectLine(file, c.after, n);
    fs::remove(dir_ / "link");
  }
}

TEST_F(LineIndexTest, AFewFilesAreKeptTheLeastRecentlyUsedDropped) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back(Fixture("a\nb\n", "f" + std::to_string(i)));
  for (const std::string& name : names) LetSettle(name);
  for (const std::string& name : names) files::CountLines(files::kPlainMode, name);
  int kept = 0;
  for (const std::string& name : names) kept += files::HasLineIndex(StateOf(name), files::kPlainMode);
  EXPECT_GE(kept, 2);
  EXPECT_LT(kept, 10);
  EXPECT_FALSE(files::HasLineIndex(StateOf(names.front()), files::kPlainMode));
  EXPECT_TRUE(files::HasLineIndex(StateOf(names.back()), files::kPlainMode));
}

TEST_F(LineIndexTest, ThreadsShareTheIndex) {
  const std::string contents[] = {ManyLines(4, 3000), ManyLines(5, 2000)};
  const std::string names[] = {Fixture(contents[0], "a"), Fixture(contents[1], "b")};
  LetSettle(names[0]);
  LetSettle(names[1]);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const std::string& content = contents[t % 2];
      const std::vector<Position> starts = PlainStarts(content);
      std::mt19937 random(t);
      for (int i = 0; i < 2000; ++i) {
        const Position n = t < 2 ? 1 + i % starts.size() : 1 + random() % starts.size();
        const LocatedLine line = files::LocateLine(files::kPlainMode, names[t % 2],
                                                   static_cast<std::int64_t>(n),
                                                   LineRead::kText, Report::kQuiet);
        if (line.start != starts[n - 1] || line.text != PlainText(content, starts[n - 1])) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
