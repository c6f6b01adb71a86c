/*
 * Checks how lines and quoted records are located in files, and how files are read and spliced, on
 * temporary files that each test writes itself. A plain whole-buffer model computes line starts,
 * ends and texts, and the fixture compares the engine with it for line numbers counted from both
 * ends. Each such comparison runs twice, on the freshly written file and again once its times have
 * settled. The other tests hold literal expectations for the record rule, odd kinds of file, large
 * positions and edits.
 */
#include "files/lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/line_index.h"

namespace {

namespace fs = std::filesystem;
using files::LineRead;
using files::LocatedLine;
using files::Position;
using files::Report;

// The stream truncates an existing file and is closed at the end of the statement, so the engine
// opens a complete file afterwards.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so absence has to be checked separately.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rules of the line model written as plainly as possible over a whole
// buffer, to hold the engine's block-wise scans against.
struct Model {
  std::string data;
  char quote = files::kPlainMode;

  bool Separator(char c) const { return c == ',' || c == '\t'; }
  // "NULL" at b, beginning at the record start s or after a separator.
  bool NullAt(std::size_t s, std::size_t b) const {
    // The test for b == s comes before the look at the preceding byte, which keeps the rule from
    // reading before the record, or before the buffer when b is 0.
    return b >= s && data.compare(b, 4, "NULL") == 0 && (b == s || Separator(data[b - 1]));
  }
  // Decides whether the LF at l ends the record that starts at s, by looking at the last byte
  // before the run of CR and LF bytes.
  bool RecordEnds(std::size_t s, std::size_t l) const {
    std::size_t p = l;
    while (p > s && (data[p] == '\r' || data[p] == '\n')) --p;
    // The first byte itself is not examined, so a record that holds a lone quote before its line
    // end is complete.
    if (p == s) return true;
    if (data[p] == quote) {
      // A quote after anything but a separator closes a field, and the record ends with it.
      if (!Separator(data[p - 1])) return true;
      // After a separator the quote opens a new field if the field before was closed by a quote,
      // as in "a"," followed by LF. The bound of three keeps the quote at the record start from
      // counting as that closing quote.
      if (p >= s + 3 && data[p - 2] == quote) return false;
      // A NULL field before the separator also means that a field was just opened. In NULL," the
      // quote is at 5 and NULL at 0, so the LF at 6 belongs to the field. Otherwise the separator
      // is field content, as in "a,", and the record ends.
      return !(p >= s + 5 && NullAt(s, p - 5));
    }
    // With the last L at p, the word begins at p - 3. It must be a whole field: xNULL fails
    // because the byte before the N is no separator.
    if (data[p] == 'L') return p >= s + 3 && NullAt(s, p - 3);
    return false;
  }
  // Tries each LF in turn and takes the first that ends the line. No value means that the line
  // runs to the end of the data.
  std::optional<std::size_t> EndFrom(std::size_t s, std::size_t from) const {
    for (std::size_t l = data.find('\n', from); l != std::string::npos; l = data.find('\n', l + 1))
      if (quote == files::kPlainMode || RecordEnds(s, l)) return l;
    return std::nullopt;
  }
  // A final LF starts no further line and empty data has no lines. "A\r\n\r\nB" gives 0, 3 and 5.
  std::vector<std::size_t> Starts() const {
    std::vector<std::size_t> starts;
    for (std::size_t s = 0; s < data.size();) {
      starts.push_back(s);
      const std::optional<std::size_t> end = EndFrom(s, s);
      s = end ? *end + 1 : data.size();
    }
    return starts;
  }
  // Skips to the first quote or NULL field, so a record that begins with two blanks and "a" has
  // its text start at 2. With neither found the record start stands. The search is bounded by the
  // data, not by the record.
  std::size_t FieldStart(std::size_t s) const {
    for (std::size_t p = s; p < data.size(); ++p) {
      if (data[p] == quote) return p;
      // NULL counts only with a separator or line end after it, so NULL as the last bytes of the
      // data is not taken.
      if (data.compare(p, 4, "NULL") == 0 && p + 4 < data.size() &&
          std::string_view(",\t\r\n").find(data[p + 4]) != std::string_view::npos)
        return p;
    }
    return s;
  }
  std::string Text(std::size_t start, std::size_t* next) const {
    const std::optional<std::size_t> end = EndFrom(start, start);
    *next = end ? *end + 1 : data.size();
    std::string text = data.substr(start, *next - start);
    // Only a terminated line loses its ending, and at most one CR with it. A file that holds just
    // "\r" has that CR as its text.
    if (end) {
      text.pop_back();
      if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
  }
};

class LinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/lines-test.XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Calls with the default name overwrite the same file. Tests that need two files at once pass
  // names.
  std::string Fixture(const std::string& content, const std::string& name = "f.txt") {
    WriteFile(dir_ / name, content);
    return (dir_ / name).string();
  }

  // Every way of locating lines in `content` agrees with the model: at
  // once, and again once the file is old enough for the line index to be
  // kept between calls.
  void ExpectAgreesWithModel(const std::string& content, char quote) {
    const std::string file = Fixture(content);
    // The fresh file has to come first, since waiting makes it old enough for the second pass.
    for (const bool indexed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "file of " << content.size() << " bytes, quote "
                                        << static_cast<int>(quote) << ", indexed " << indexed);
      if (indexed) WaitUntilSettled(file);
      ExpectFileAgreesWithModel(file, content, quote);
    }
  }

  static void WaitUntilSettled(const std::string& file) {
    files::ReadableFile readable;
    ASSERT_TRUE(files::OpenReadable(file, readable));
    // The state was taken once, before the loop, so the file must not be written again while this
    // waits.
    while (!files::IsSettled(readable.state, platform::CoarseClockNow()))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void ExpectFileAgreesWithModel(const std::string& file, const std::string& content,
                                 char quote) {
    const Model model{content, quote};
    const std::vector<std::size_t> starts = model.Starts();
    const auto count = static_cast<std::int64_t>(starts.size());
    // A wrong count stops the check here, because the number of starts sets the range of the loop
    // below.
    ASSERT_EQ(files::CountLines(quote, file), starts.size());
    // The range goes two past either end. With 2 lines it runs from -4 to 4, which takes in zero,
    // clamped negative numbers and numbers past the last line.
    for (std::int64_t n = -count - 2; n <= count + 2; ++n) {
      // The expected line relies on the engine's own number rule, which has its own test. In an
      // empty file every number resolves to at least 1, so no line exists.
      const Position resolved = files::ResolveLineNumber(n, starts.size());
      const bool exists = resolved <= starts.size();
      const LocatedLine extent = files::LocateLine(quote, file, n, LineRead::kExtent, Report::kQuiet);
      const LocatedLine text = files::LocateLine(quote, file, n, LineRead::kText, Report::kQuiet);
      ASSERT_EQ(extent.found, exists) << "line " << n;
      if (!exists) {
        EXPECT_EQ(extent.start, content.size()) << "line " << n;
        continue;
      }
      const std::size_t start = starts[resolved - 1];
      const std::size_t next = resolved < starts.size() ? starts[resolved] : content.size();
      EXPECT_EQ(extent.start, start) << "line " << n;
      EXPECT_EQ(extent.next_start, next) << "line " << n;
      // Using the quote as a condition relies on plain mode being the zero character.
      const std::size_t text_start = quote ? model.FieldStart(start) : start;
      std::size_t text_next = 0;
      EXPECT_EQ(text.text_start, text_start) << "line " << n;
      // The model fills text_next during this call, so the comparison of next_start has to follow
      // it. The text's end is searched from the field start, separately from the end of the
      // extent.
      EXPECT_EQ(text.text, model.Text(text_start, &text_next)) << "line " << n;
      EXPECT_EQ(text.next_start, text_next) << "line " << n;
    }
  }

  fs::path dir_;
};

TEST(ResolveLineNumber, CountsFromEitherEnd) {
  struct Case {
    std::int64_t number;
    Position count, expected;
  } cases[] = {
      {0, 5, 1}, {1, 5, 1}, {5, 5, 5}, {6, 5, 6}, {-1, 5, 5}, {-2, 5, 4},
      {-4, 5, 2}, {-5, 5, 1}, {-9, 5, 1}, {-1, 0, 1}, {0, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(files::ResolveLineNumber(c.number, c.count), c.expected)
        << c.number << " of " << c.count;
}

TEST(FindRecordEnd, FollowsTheRecordEndRule) {
  struct Case {
    std::string data;
    std::optional<Position> end;  // from the record start 0 and its first LF
  } cases[] = {
      {"\"a\",\"b\"\r\nnext", 8},
      {"\"a\",\"x\ny\"\r\n", 10},         // LF inside a quoted field
      {"\"a\",\"\nx\"\n", 8},             // a quote after a separator opens a field
      {"\"a\",\n\"b\"\n", 8},             // a separator is no record end
      {"\",\"\nx\"\n", 3},                // the quote before the separator is the start
      {"NULL\n", 4},                      // NULL at the record start
      {"\"a\",NULL\n", 8},                // NULL after a separator
      {"\"a\",xNULL\nz\"\n", 12},         // NULL inside a field is no field
      {"NULL,\"\nx\"\n", 9},              // a field opened after a NULL field
      {"\n", 0},                          // an empty record
      {"\"\r\n\r\n", 2},                  // the record start alone before the line ends
      {"ab\nc\n", std::nullopt},           // no quote anywhere: the record never ends
      {"a\r\n\r\nb\n", 2},                // nothing after the start but line ends
      {"\"a\"\r\r\n", 5},                 // CR bytes are stepped over
  };
  for (const Case& c : cases) {
    // The search begins at the first LF, so every case needs at least one.
    EXPECT_EQ(files::FindRecordEnd(c.data, 0, c.data.find('\n'), '"'), c.end)
        << "\"" << c.data << "\"";
  }
  // The single quote works alike, and the rule never looks before the start.
  EXPECT_EQ(files::FindRecordEnd("'a'\n'b'\n", 4, 7, '\''), Position{7});
  // Started at 1, the record begins with ULL, so no NULL field precedes the quote and the LF at 6
  // ends it. The same bytes from 0 end at 9 in the table above.
  EXPECT_EQ(files::FindRecordEnd("NULL,\"\nx\"\n", 1, 6, '"'), Position{6});
}

TEST_F(LinesTest, SmallFilesAgreeWithTheModel) {
  // The last entry needs its explicit length to carry NUL bytes: six written characters and the
  // literal's own terminator make 7.
  const std::string plain[] = {
      "",       "\n",         "A\r\n\r\nB",  "A\n\nB",      "A\r\n\r\nB\r\n",
      "\r",     "x\ry\r\n\r", "\n\n\n",      std::string("a\0b\nc\0", 7),
  };
  for (const std::string& content : plain) ExpectAgreesWithModel(content, files::kPlainMode);
  const std::string quoted[] = {
      "\"a\",\"x\ny\"\r\n\"b\",\"c\"\r\n",
      "\"a\",NULL\r\nNULL,\"b\"\n\"c\"",
      "  \"a\"\n\"b\"\n",  // the text starts where the first field begins
      "\"a\nb\nc",         // a record that runs to the end of the file
      "'a','b'\n'c'\n",
  };
  // The first byte chooses the quote, which needs non-empty content. The entry that begins with
  // blanks falls to the double quote.
  for (const std::string& content : quoted) ExpectAgreesWithModel(content, content.front() == '\'' ? '\'' : '"');
}

// The engine reads in blocks of 64 KiB and more; every pattern is placed
// across the first block boundary at each offset.
TEST_F(LinesTest, PatternsAcrossBlockBoundariesAgreeWithTheModel) {
  constexpr std::size_t kBoundary = std::size_t{64} << 10;
  const std::string plain_patterns[] = {"a\r\nb", "\r\n\r\n", "\n\n"};
  const std::string quoted_patterns[] = {"\"a\",\"x\ny\"\r\n", "\"a\",NULL\r\n\"b\"\n",
                                         "\"a\",\"\r\n\r\nx\"\n", "\"q\"\r\n\r\n\r\n"};
  for (std::size_t offset = 0; offset < 12; ++offset) {
    for (const std::string& pattern : plain_patterns) {
      // The filler ends offset bytes before the boundary, so the pattern starts there. At offset 0
      // it begins exactly on the boundary.
      std::string content(kBoundary - offset, 'x');
      content[100] = '\n';
      ExpectAgreesWithModel(content + pattern + "tail", files::kPlainMode);
    }
    for (const std::string& pattern : quoted_patterns) {
      // The 4 stands for the two quotes, CR and LF around the filler, so this record too is
      // exactly kBoundary - offset bytes long.
      std::string content = "\"" + std::string(kBoundary - offset - 4, 'x') + "\"\r\n";
      ExpectAgreesWithModel(content + pattern + "\"z\"", '"');
    }
  }
}

TEST_F(LinesTest, LocatingByPositionReportsTheLineThatHoldsIt) {
  const std::string content = "A\r\n\r\nB\nlast";
  const std::string file = Fixture(content);
  const Model model{content, files::kPlainMode};
  // Runs from one before the file to its size, both of which hold no line.
  for (std::int64_t at = -1; at <= static_cast<std::int64_t>(content.size()); ++at) {
    const LocatedLine line = files::LocateLineAt(file, at, LineRead::kText, Report::kQuiet);
    const bool inside = at >= 0 && at < static_cast<std::int64_t>(content.size());
    ASSERT_EQ(line.found, inside) << "at " << at;
    if (!inside) {
      EXPECT_EQ(line.start, content.size());
      continue;
    }
    // The search starts one byte before the position, so an LF belongs to the line it ends:
    // position 4 finds the LF at 2 and gives start 3. Position 0 has no byte before it and is
    // settled separately below.
    const std::size_t lf = content.rfind('\n', static_cast<std::size_t>(at) - (at > 0));
    const std::size_t start = at == 0 || lf == std::string::npos ? 0 : lf + 1;
    std::size_t next = 0;
    EXPECT_EQ(line.start, start) << "at " << at;
    EXPECT_EQ(line.text, model.Text(start, &next)) << "at " << at;
    EXPECT_EQ(line.next_start, next) << "at " << at;
    EXPECT_EQ(line.line_number,
              1 + static_cast<Position>(std::count(content.begin(), content.begin() + start, '\n')))
        << "at " << at;
  }
}

TEST_F(LinesTest, QuoteComesFromTheFirstByte) {
  EXPECT_EQ(files::DetectQuoteChar(Fixture("\"a\"\n")), '"');
  EXPECT_EQ(files::DetectQuoteChar(Fixture("'a'\n")), '\'');
  EXPECT_EQ(files::DetectQuoteChar(Fixture("a\"\n")), files::kPlainMode);
  EXPECT_EQ(files::DetectQuoteChar(Fixture("")), files::kPlainMode);
  // The file has to be written again, because the calls above reused its name and left it empty.
  const std::string quoted = Fixture("\"a\"\n");
  // The argument is matched with its case: only the upper-case word turns on detection from the
  // file.
  EXPECT_EQ(files::QuoteForArgument(quoted, "CSVFILE"), '"');
  EXPECT_EQ(files::QuoteForArgument(quoted, "csvfile"), files::kPlainMode);
  EXPECT_EQ(files::QuoteForArgument(quoted, ""), files::kPlainMode);
}

TEST_F(LinesTest, OnlyRegularFilesAreRead) {
  fs::create_directory(dir_ / "sub");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // Opening a FIFO that has no writer can block, and /dev/zero has no end, so these must be turned
  // away by their type and not by trying to read them.
  for (const std::string& name : {(dir_ / "sub").string(), (dir_ / "fifo").string(),
                                 std::string("/dev/zero"), (dir_ / "missing").string()}) {
    EXPECT_EQ(files::CountLines(files::kPlainMode, name), 0u) << name;
    EXPECT_FALSE(files::LocateLine(files::kPlainMode, name, 1, LineRead::kText, Report::kQuiet)
                     .opened)
        << name;
    EXPECT_FALSE(files::ReadByteAt(name, 0)) << name;
  }
  // A regular file that reports no size, as in /proc, is read to its end.
  EXPECT_GT(files::CountLines(files::kPlainMode, "/proc/self/status"), 3u);
  EXPECT_EQ(files::LocateLine(files::kPlainMode, "/proc/self/status", 1, LineRead::kText,
                              Report::kQuiet)
                .text.substr(0, 5),
            "Name:");
}

TEST_F(LinesTest, ReadsNeverGoBeyondTheEnd) {
  const std::string file = Fixture(std::string("ab\0d", 4));
  EXPECT_EQ(files::ReadBytes(file, 1, 10), std::string("b\0d", 3));
  // Reading at the end of an existing file gives an empty string, whereas a missing file gives no
  // value.
  EXPECT_EQ(files::ReadBytes(file, 4, 1), "");
  EXPECT_EQ(files::ReadBytes(dir_ / "missing", 0, 1), std::nullopt);
  // A NUL byte is a value of 0, distinct from the missing value past the end.
  EXPECT_EQ(files::ReadByteAt(file, 2), 0);
  EXPECT_EQ(files::ReadByteAt(file, 4), std::nullopt);
}

// Positions are 64-bit inside; REXX sees them saturated at 32 bits. The
// file is sparse, and only its end is read.
TEST_F(LinesTest, PositionsBeyondFourGigabytes) {
  constexpr Position kFar = (Position{1} << 32) + 5;
  const std::string file = Fixture("a\n");
  fs::resize_file(file, kFar);
  // The appended b lands at kFar, CR and LF follow, and c is at kFar + 3. That is 4294967304,
  // which the position text caps at 4294967295.
  std::ofstream(file, std::ios::binary | std::ios::app) << "b\r\nc";
  EXPECT_EQ(files::ReadByteAt(file, kFar), 'b');
  const LocatedLine last = files::LocateLine(files::kPlainMode, file, -1, LineRead::kText,
                                             Report::kQuiet);
  EXPECT_EQ(last.start, kFar + 3);
  EXPECT_EQ(last.text, "c");
  EXPECT_EQ(files::PositionText(last.start), "4294967295");
  EXPECT_EQ(files::PositionText(4294967294u), "4294967294");
}

TEST_F(LinesTest, EditsSpliceTheFile) {
  struct Case {
    std::string before;
    std::string edit;  // "+position:bytes" or "-position:count"
    std::string after;
    bool rewritten;
  } cases[] = {
      {"abcdef", "+0:XY", "XYabcdef", true},
      {"abcdef", "+3:XY", "abcXYdef", true},
      {"abcdef", "+6:XY", "abcdefXY", true},
      {"abcdef", "+99:XY", "abcdefXY", true},  // beyond the end appends
      {"abcdef", "+2:", "abcdef", false},
      {"", "+0:X", "X", true},
      {"abcdef", "-0:2", "cdef", true},
      {"abcdef", "-4:99", "abcd", true},  // up to the end
      {"abcdef", "-6:1", "abcdef", false},
      {"abcdef", "-2:0", "abcdef", false},
      {std::string("a\0b", 3), std::string("+1:\0", 4), std::string("a\0\0b", 4), true},
  };
  // The result tells whether the file was changed: an empty insertion, a count of zero or a
  // deletion that starts at the end returns false and leaves the bytes alone.
  for (const Case& c : cases) {
    const std::string file = Fixture(c.before);
    // Splits at the first colon. What follows is raw bytes for an insertion and a decimal count
    // for a deletion.
    const std::size_t colon = c.edit.find(':');
    const Position position = std::stoull(c.edit.substr(1, colon - 1));
    const std::string operand = c.edit.substr(colon + 1);
    const bool rewritten = c.edit[0] == '+'
                               ? files::InsertBytes(file, position, operand)
                               : files::DeleteBytes(file, position, std::stoull(operand));
    EXPECT_EQ(rewritten, c.rewritten) << c.edit;
    EXPECT_EQ(ReadFile(file), c.after) << c.edit;
  }
  // An insertion into a missing file fails and must not create it.
  EXPECT_FALSE(files::InsertBytes((dir_ / "missing").string(), 0, "x"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(LinesTest, FilesAreInsertedAndRangesCopiedWhole) {
  const std::string target = Fixture("head|tail", "target");
  const std::string source = Fixture("<inserted>", "source");
  EXPECT_TRUE(files::InsertFileBytes(target, 5, source));
  EXPECT_EQ(ReadFile(target), "head|<inserted>tail");
  // The inserted bytes must be the file as it was before the edit, so the old content appears
  // exactly twice.
  EXPECT_TRUE(files::InsertFileBytes(target, 0, target));  // a file into itself
  EXPECT_EQ(ReadFile(target), "head|<inserted>tailhead|<inserted>tail");
  EXPECT_FALSE(files::InsertFileBytes(source, 0, (dir_ / "missing").string()));
  EXPECT_EQ(ReadFile(source), "<inserted>");

  // The old content is 11 bytes and the range only 8, so leftovers would show if the target were
  // not cut.
  const std::string copy = Fixture("old content", "copy");
  EXPECT_TRUE(files::WriteRangeToFile(source, 1, 8, copy));
  EXPECT_EQ(ReadFile(copy), "inserted");
  // The source has 10 bytes and 5 + 6 is 11. A range that cannot be filled is refused whole, and
  // the target keeps what it had.
  EXPECT_FALSE(files::WriteRangeToFile(source, 5, 6, copy));  // one byte short
  EXPECT_EQ(ReadFile(copy), "inserted");
}

}  // namespace
