// The one-pass stem engines held against the line engine used one line at
// a time, which is what the functions must give.
#include "files/stems.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using files::LineRead;
using files::Position;
using files::Report;

// Runs the one-pass functions on small files in a temporary directory and compares the outcome
// with a slower reference. The fixture makes the directory, writes files into it and removes it
// after each test. For insertion and for range reading, random contents go both through the
// function under test and through one LocateLine call per line. The other tests use fixed contents
// for missing files, a cap on the numbers visited, lines of 200000 bytes and whole-file reads.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Short contents over the bytes that matter to lines.
std::string RandomText(std::mt19937& random, std::size_t max_length) {
  // The newline stands twice, so two bytes in five end a line on average and even a text of 8
  // bytes tends to hold several lines, empty ones among them.
  static constexpr char kBytes[] = {'a', 'b', '\r', '\n', '\n'};
  std::string text(random() % (max_length + 1), ' ');
  for (char& c : text) c = kBytes[random() % sizeof kBytes];
  return text;
}

class StemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/stems-test.XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Fixture(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned. An existing file of the same name is replaced, which lets each
    // round reuse one name.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }

  // Inserting the items one by one, as the line engine finds each line.
  std::string InsertedOneByOne(const std::string& content, std::int64_t line,
                               const std::vector<std::string>& items) {
    const std::string file = Fixture("one.txt", content);
    for (const std::string& item : items) {
      // The line is located afresh after every insertion, because the earlier items have already
      // moved the bytes. The number rises by one per item and may pass through zero: from -1,
      // three items go to lines -1, 0 and 1.
      const files::LocatedLine at =
          files::LocateLine(files::kPlainMode, file, line++, LineRead::kStart, Report::kQuiet);
      files::InsertBytes(file, at.start, files::AsInsertedLine(item));
    }
    return ReadFile(file);
  }

  fs::path dir_;
};

TEST_F(StemsTest, InsertLinesGivesTheContentOfInsertingOneByOne) {
  std::mt19937 random(7);
  static const std::vector<std::string> kItems = {"", "x", "y\r\n", "a\nb", "\n", "\r", "c\r"};
  for (int round = 0; round < 400; ++round) {
    const std::string content = RandomText(random, 8);
    // The cast comes before the subtraction, so the result is signed and runs from -6 to 8, on
    // both sides of zero and beyond the end of short contents.
    const auto line = static_cast<std::int64_t>(random() % 15) - 6;
    std::vector<std::string> items(1 + random() % 4);
    for (std::string& item : items) item = kItems[random() % kItems.size()];
    SCOPED_TRACE(::testing::Message() << "round " << round << " line " << line);
    const std::string file = Fixture("all.txt", content);
    files::InsertLines(file, line, items);
    ASSERT_EQ(ReadFile(file), InsertedOneByOne(content, line, items));
  }
}

TEST_F(StemsTest, InsertLinesChangesNothingWithoutItemsOrFile) {
  const std::string file = Fixture("f.txt", "a\n");
  EXPECT_FALSE(files::InsertLines(file, 1, {}));
  EXPECT_EQ(ReadFile(file), "a\n");
  EXPECT_FALSE(files::InsertLines((dir_ / "missing").string(), 1, {"x"}));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(StemsTest, ReadLineRangeGivesWhatTheLineEngineGivesLineByLine) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const std::string file = Fixture("r.txt", RandomText(random, 12));
    const auto count = static_cast<std::int64_t>(files::CountLines(files::kPlainMode, file));
    for (std::int64_t first = -count - 2; first <= count + 2; ++first) {
      // The end lies between two below the start and five above it, so empty ranges occur too.
      const std::int64_t last = first + static_cast<std::int64_t>(random() % 8) - 2;
      SCOPED_TRACE(::testing::Message() << "round " << round << " lines " << first << ".."
                                        << last);
      std::int64_t n = first;
      files::ReadLineRange(file, first, last, [&](std::string_view text, auto start) {
        const files::LocatedLine line =
            files::LocateLine(files::kPlainMode, file, n++, LineRead::kText, Report::kQuiet);
        EXPECT_EQ(text, line.text);
        EXPECT_EQ(start, line.found ? std::optional<Position>(line.start) : std::nullopt);
      });
      // One visit per number moves n to last + 1, while an empty range leaves it at first: 3..5
      // ends at 6, and 3..1 stays at 3.
      EXPECT_EQ(n, std::max(first, last + 1));
    }
    std::int64_t visited = 0;
    files::ReadLineRange(file, 1, std::nullopt, [&](std::string_view, auto start) {
      EXPECT_TRUE(start.has_value());
      ++visited;
    });
    EXPECT_EQ(visited, count);
  }
}

TEST_F(StemsTest, ARangeOfMoreNumbersThanAllowedVisitsNone) {
  const std::string file = Fixture("three.txt", "a\nb\nc\n");
  const std::string missing = (dir_ / "missing").string();
  struct Case {
    std::string file;
    std::int64_t first;
    std::optional<std::int64_t> last;
    // The answer is how many numbers the range holds, even when that exceeds the cap of 3 and
    // nothing is visited. The full 64-bit range holds one more than UINT64_MAX, so its answer
    // stops there. In a missing file the numbers of a short range are still visited.
    std::uint64_t answer, visits;
  } cases[] = {
      {missing, 1, 3, 3, 3},
      {missing, 1, 4, 4, 0},
      {missing, -2147483649, 0, 2147483650, 0},
      {missing, INT64_MIN, INT64_MAX, UINT64_MAX, 0},
      {file, -1, 1, 3, 3},
      {file, 2, std::nullopt, 2, 2},
      {Fixture("four.txt", "a\nb\nc\nd"), 1, std::nullopt, 4, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t visits = 0;
    EXPECT_EQ(files::ReadLineRange(c.file, c.first, c.last, [&](std::string_view, auto) { ++visits; }, 3),
              c.answer)
        << c.first;
    EXPECT_EQ(visits, c.visits) << c.first;
  }
}

TEST_F(StemsTest, LongLinesCrossBlocksWhole) {
  const std::string big(200000, 'z');
  const std::string file = Fixture("big.txt", "a\r\n" + big + "\r\nb" + big);
  std::vector<std::string> texts;
  files::ReadLineRange(file, 1, std::nullopt,
                       [&](std::string_view text, auto) { texts.emplace_back(text); });
  EXPECT_EQ(texts, (std::vector<std::string>{"a", big, "b" + big}));
}

TEST_F(StemsTest, ReadWholeFileKeepsEveryByte) {
  // The length is given because the content holds a zero byte, at which a plain literal would end.
  const std::string content("a\r\n\0b\n", 6);
  EXPECT_EQ(files::ReadWholeFile(Fixture("w.txt", content)), content);
  EXPECT_EQ(files::ReadWholeFile((dir_ / "missing").string()), std::nullopt);
  EXPECT_EQ(files::ReadWholeFile(dir_.string()), std::nullopt);
}

}  // namespace
