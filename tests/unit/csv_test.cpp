// The CSV column walk as tables: the separator choice, the two closing-quote
// rules, unbalanced quotes, columns beyond the end, replacement, the quoting
// helpers, and the key scan over files.
#include "files/csv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Single lines are taken through the column functions as tables, and small files through the key
// scan. The separator is chosen per line, then a column is found by common CSV quoting where the
// row follows it and by the package's looser rule where it does not. Counting, reading and
// replacing columns have to agree on those bounds, so several tests check one function's result
// with another. The key scan reads a column of each line as a number and returns the smallest
// number from 1 that is unused.
constexpr std::uint32_t kNegativeOne = 0xFFFFFFFFu;  // -1 read from REXX

// Tabs are shown as \t so that a failure message tells them from blanks.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) shown += c == '\t' ? std::string("\\t") : std::string(1, c);
  return shown;
}

// One tab directly before a quote, of either kind and anywhere in the line, is enough to make the
// tab the separator. A quote before the tab does not count, so a quoted column with a tab after it
// still gets the comma.
TEST(CsvSeparator, TabOnlyBeforeAQuote) {
  struct Case {
    std::string line;
    char expected;
  };
  const std::vector<Case> cases = {
      {"a,b", ','},
      {"a\tb\tc", ','},
      {"\"a\"\t\"b\"", '\t'},
      {"a\t'b'", '\t'},
      {"a\t b\t\"", '\t'},
      {"a\t", ','},
      {"\t", ','},
      {"\"a\"\t", ','},
      {"", ','},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::CsvSeparator(c.line), c.expected) << "line " << Shown(c.line);
  }
}

// A quoted column must end with a closing quote followed by the separator or the end of the line,
// and a doubled quote inside it is text. In "a"" the last two quotes form such a pair, which
// leaves the column open.
TEST(IsWellFormedCsvRow, CommonCsvQuoting) {
  struct Case {
    std::string line;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"a,b", true},
      {"\"a\",b,\"c\"", true},
      {"\"a,b\"", true},
      {"\"\"", true},
      {"\"\",\"\"", true},
      {"\"a \"\"x\"\", y\",z", true},
      {"'a','b'", true},
      {"a\"b,c", true},           // a quote inside an unquoted column
      {"\"a\"x,b", false},        // text after a closing quote
      {"\"a \"x\", y\",\"z\"", false},
      {"\"abc,def", false},       // never closed
      {"\"a\"\"", false},         // the last quote is half of a pair
      {"\"", false},
      {"'it's',\"x\"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::IsWellFormedCsvRow(c.line, ','), c.expected) << "line " << Shown(c.line);
  }
  EXPECT_TRUE(files::IsWellFormedCsvRow("\"a,b\"\t'c'", '\t'));
  // With the tab as separator, the comma after the closing quote is stray text.
  EXPECT_FALSE(files::IsWellFormedCsvRow("\"a\",\t'c'", '\t'));
}

struct ColumnCase {
  std::string line;
  std::uint32_t column;
  bool found;
  std::string text;
};

// The found flag and the text are checked separately because an empty column and a missing one
// both give empty text.
void CheckColumns(const std::vector<ColumnCase>& cases) {
  for (const ColumnCase& c : cases) {
    const files::CsvColumn column = files::FindCsvColumn(c.line, c.column);
    EXPECT_EQ(column.found, c.found) << "line " << Shown(c.line) << " column " << c.column;
    EXPECT_EQ(Shown(files::CsvColumnText(c.line, c.column)), Shown(c.text))
        << "line " << Shown(c.line) << " column " << c.column;
    // A position may lie one past the end of the line, for the column just after the last, so
    // callers must not take it as a valid index.
    EXPECT_LE(column.start, c.line.size() + 1);
    EXPECT_LE(column.end, c.line.size() + 1);
  }
}

TEST(FindCsvColumn, PlainAndQuotedColumns) {
  // One column beyond the last is still found, so that a value can be appended there. For "a,"
  // column 2 is the empty one after the comma, 3 is the one just after it, and 4 is not found. An
  // empty line has columns 1 and 2 by the same rule.
  CheckColumns({
      {"a,b,c", 1, true, "a"},
      {"a,b,c", 2, true, "b"},
      {"a,b,c", 3, true, "c"},
      {"a,b,c", 4, true, ""},   // just after the last
      {"a,b,c", 5, false, ""},
      {"a,b,c", 0, true, "a"},  // 0 is taken as 1
      {"\"a\",\"b,c\"", 2, true, "\"b,c\""},
      {"\"b,c\",d", 1, true, "\"b,c\""},
      {"\"b,c\",d", 2, true, "d"},
      {"NULL,'b',NULL", 1, true, "NULL"},
      {"NULL,'b',NULL", 2, true, "'b'"},
      {"NULL,'b',NULL", 3, true, "NULL"},
      {"a,,b", 2, true, ""},
      {"a,,b", 3, true, "b"},
      {",a", 1, true, ""},
      {"a,", 2, true, ""},
      {"a,", 3, true, ""},
      {"a,", 4, false, ""},
      {"", 1, true, ""},
      {"", 2, true, ""},
      {"", 3, false, ""},
      {"\"\",x", 1, true, "\"\""},
      {"\"\",x", 2, true, "x"},
  });
}

TEST(FindCsvColumn, TabVersusComma) {
  // The choice holds for the whole line: the one tab before "z" also turns the comma in x,y into
  // text.
  CheckColumns({
      {"\"a\"\t\"b,c\"\t'd'", 2, true, "\"b,c\""},
      {"\"a\"\t\"b,c\"\t'd'", 3, true, "'d'"},
      {"x,y\t\"z\"", 1, true, "x,y"},
      {"x,y\t\"z\"", 2, true, "\"z\""},
      // Never quoted: the comma separates, and tabs are text.
      {"a\tb\tc", 1, true, "a\tb\tc"},
      {"a\tb,c", 2, true, "c"},
  });
}

TEST(FindCsvColumn, WellFormedRowsSplitTheCommonWay) {
  // In the second column of "a","b"",""c" both doubled quotes are text, so the comma between them
  // does not separate.
  CheckColumns({
      // The package's rule alone would make this one column.
      {"\"a\",b,\"c\"", 1, true, "\"a\""},
      {"\"a\",b,\"c\"", 2, true, "b"},
      {"\"a\",b,\"c\"", 3, true, "\"c\""},
      // Doubled quotes stay inside their column.
      {"\"a\",\"b\"\",\"\"c\"", 2, true, "\"b\"\",\"\"c\""},
      {"\"a \"\"x\"\", y\",z", 1, true, "\"a \"\"x\"\", y\""},
      {"\"a \"\"x\"\", y\",z", 2, true, "z"},
      {"'it''s',2", 1, true, "'it''s'"},
      {"'it''s',2", 2, true, "2"},
  });
}

TEST(FindCsvColumn, OtherRowsByThePackagesRule) {
  // The column closes at a quote of its own kind, first where the separator and another quote
  // follow. In "He said "hi", then left","ok" the quote after hi has a comma and then a blank, so
  // the search goes on to the one before "ok". Only when no such place exists does a quote with
  // just the separator after it close the column, as in "it"s",b.
  CheckColumns({
      // Written by addquotestoline: quotes inside are not doubled.
      {"\"He said \"hi\", then left\",\"ok\"", 1, true, "\"He said \"hi\", then left\""},
      {"\"He said \"hi\", then left\",\"ok\"", 2, true, "\"ok\""},
      {"\"a \"x\", y\",\"z\"", 1, true, "\"a \"x\", y\""},
      {"\"a \"x\", y\",\"z\"", 2, true, "\"z\""},
      // Closed by a quote followed by the separator and the other quote.
      {"'it's',\"x\"", 1, true, "'it's'"},
      {"'it's',\"x\"", 2, true, "\"x\""},
      // Followed by an unquoted column: the quote before the separator.
      {"a,'say \"hi\", it's',c", 2, true, "'say \"hi\", it's'"},
      {"a,'say \"hi\", it's',c", 3, true, "c"},
      {"\"it\"s\",b", 1, true, "\"it\"s\""},
      {"\"it\"s\",b", 2, true, "b"},
  });
}

// Without a closing quote, the separators in the rest of the line are text. One empty column is
// still found after it, as after the last column of other rows.
TEST(FindCsvColumn, UnbalancedQuotesRunToTheEndOfTheLine) {
  CheckColumns({
      {"\"abc,def", 1, true, "\"abc,def"},
      {"\"abc,def", 2, true, ""},  // just after the last
      {"\"abc,def", 3, false, ""},
      {"a,\"b", 2, true, "\"b"},
      {"a,\"b", 3, true, ""},
      {"\"", 1, true, "\""},
      {"'", 1, true, "'"},
      {"\"'", 1, true, "\"'"},
      {"x,'y", 2, true, "'y"},
      {"\"a\"\"", 1, true, "\"a\"\""},
  });
}

TEST(FindCsvColumn, HugeAndNegativeColumnNumbers) {
  // The numbers sit at the edges of signed and unsigned 32-bit range. Adding 1 to the largest
  // would wrap to 0, which is taken as column 1, so the walk must not find anything here.
  CheckColumns({
      {"a,b", kNegativeOne, false, ""},
      {"a,b", 2147483647u, false, ""},
      {"a,b", 2147483648u, false, ""},
      {"", kNegativeOne, false, ""},
  });
}

TEST(FindCsvColumn, LongRowsStayLinear) {
  // A row of many quoted columns that the package's rule closes only by its
  // last tier: each search covers each part of the row once.
  std::string row;
  // Each round adds two columns, 'a'b' and c, which makes 200000. The comma at the very end does
  // not open another.
  for (int i = 0; i < 100000; ++i) row += "'a'b',c,";
  EXPECT_EQ(files::CountCsvColumns(row), 200000u);
  EXPECT_EQ(files::CsvColumnText(row, 199999), "'a'b'");
  EXPECT_EQ(files::CsvColumnText(row, 200000), "c");
  // Nearly a million commas follow a quote that never closes. No time is measured: a search that
  // started again at each comma would show as a test that hardly ends.
  std::string unclosed(1000000, ',');
  unclosed[0] = '"';
  EXPECT_EQ(files::CountCsvColumns(unclosed), 1u);
}

// A separator at the end closes the last column instead of opening one, so "a," counts 1 and ",,"
// counts 2, and an empty line has none. This is lower than what FindCsvColumn still finds, so a
// found column is not proof that it was counted.
TEST(CountCsvColumns, Table) {
  struct Case {
    std::string line;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"a", 1},
      {"a,,b", 3},
      {"a,", 1},
      {",", 1},
      {",a", 2},
      {",,", 2},
      {"\"a\",b,\"c\"", 3},
      {"\"a,b\"", 1},
      {"\"abc,def", 1},
      {"\"a\"\t\"b,c\"\t'd'", 3},
      {"a\tb\tc", 1},
      {"\"a\",\"b\"\",\"\"c\"", 2},
      {"\"He said \"hi\", then left\",\"ok\"", 2},
      {"NULL,NULL,'x'", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::CountCsvColumns(c.line), c.expected) << "line " << Shown(c.line);
  }
}

TEST(ReplaceCsvColumn, Table) {
  struct Case {
    std::string line;
    std::uint32_t column;
    std::string value;
    std::optional<std::string> expected;
  };
  // A value is quoted only when it holds the line's separator or a quote, and a value already in
  // quotes stays as it is. With the tab as separator, c,d goes in bare while a value with a tab is
  // quoted. The column just after the last is appended, so column 3 of "a,b" gives "a,b,x";
  // further ones give no result.
  const std::vector<Case> cases = {
      {"a,b", 1, "x", "x,b"},
      {"a,b", 2, "x", "a,x"},
      {"a,b", 3, "x", "a,b,x"},
      {"a,b", 5, "x", std::nullopt},
      {"a,b", kNegativeOne, "x", std::nullopt},
      {"a,b", 1, "x,y", "\"x,y\",b"},
      {"a,b", 2, "say \"x\", y", "a,'say \"x\", y'"},
      {"a,b", 1, "it's", "\"it's\",b"},
      {"a,b", 1, "\"", "'\"',b"},
      {"a,b", 1, "'q'", "'q',b"},
      {"a,b", 1, "\"q\"", "\"q\",b"},
      {"a,b", 1, "", ",b"},
      {"\"a\",\"b\"", 2, "c", "\"a\",c"},
      {"\"a,1\",\"b\"", 1, "z", "z,\"b\""},
      {"a,,b", 2, "x", "a,x,b"},
      {"a,", 2, "x", "a,x"},
      {"a,", 3, "x", "a,,x"},
      {"", 1, "x", "x"},
      {"", 2, "x", ",x"},
      {"", 3, "x", std::nullopt},
      {"\"a\"\t\"b\"", 2, "c\td", "\"a\"\t\"c\td\""},
      {"\"a\"\t\"b\"", 1, "c,d", "c,d\t\"b\""},
      {"\"abc,def", 1, "x", "x"},
      {"\"abc,def", 2, "x", "\"abc,def,x"},
      {"\"He said \"hi\", then left\",\"ok\"", 2, "fine", "\"He said \"hi\", then left\",fine"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = files::ReplaceCsvColumn(c.line, c.column, c.value);
    EXPECT_EQ(got.has_value(), c.expected.has_value())
        << "line " << Shown(c.line) << " column " << c.column;
    // Both are tested so that a mismatch already reported above does not lead to reading an empty
    // optional.
    if (got && c.expected) {
      EXPECT_EQ(Shown(*got), Shown(*c.expected))
          << "line " << Shown(c.line) << " column " << c.column;
    }
  }
}

TEST(ReplaceCsvColumn, QuotedValuesKeepTheirColumns) {
  // The values mix separators with one or both kinds of quote, the cases in which a value could
  // spill into its neighbours. None holds a tab, so the comma remains the separator after the
  // replacement.
  const std::vector<std::string> values = {"x,y", "say \"x\", y", "it's, fine", "say \"hi\", it's",
                                           "plain", "", "'q'", "\"a,b\""};
  for (const std::string& value : values) {
    const std::optional<std::string> row = files::ReplaceCsvColumn("a,b,c", 2, value);
    ASSERT_TRUE(row.has_value()) << value;
    EXPECT_EQ(files::CountCsvColumns(*row), 3u) << *row;
    EXPECT_EQ(files::CsvColumnText(*row, 1), "a") << *row;
    EXPECT_EQ(files::CsvColumnText(*row, 3), "c") << *row;
    EXPECT_EQ(files::CsvColumnText(*row, 2), files::QuoteCsvValue(value, ',')) << *row;
  }
}

// AddQuotes uses double quotes, or single ones when the text holds a double quote, and leaves the
// inside alone. AddQuotesDoubling takes the quote it is given and doubles that kind only.
TEST(Quoting, WholeLines) {
  EXPECT_EQ(files::AddQuotes("abc"), "\"abc\"");
  EXPECT_EQ(files::AddQuotes("say \"x\""), "'say \"x\"'");
  EXPECT_EQ(files::AddQuotes("it's"), "\"it's\"");
  EXPECT_EQ(files::AddQuotes(""), "\"\"");
  EXPECT_EQ(files::AddQuotesDoubling("it's", '\''), "'it''s'");
  EXPECT_EQ(files::AddQuotesDoubling("say \"x\"", '"'), "\"say \"\"x\"\"\"");
  EXPECT_EQ(files::AddQuotesDoubling("say \"x\"", '\''), "'say \"x\"'");
  EXPECT_EQ(files::AddQuotesDoubling("", '"'), "\"\"");
}

// Quotes come off only when both ends carry the same kind and are two separate characters, so a
// lone quote stays. Undoubling touches just the kind removed. Five double quotes leave three
// inside, where one pair shrinks to one and the odd one stays, which gives two.
TEST(Quoting, Strip) {
  struct Case {
    std::string line;
    bool undouble;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\"abc\"", false, "abc"},
      {"'abc'", false, "abc"},
      {"\"abc'", false, "\"abc'"},
      {"'abc\"", true, "'abc\""},
      {"\"", false, "\""},
      {"\"\"", false, ""},
      {"", false, ""},
      {"abc", true, "abc"},
      {"\"a\"\"b\"", false, "a\"\"b"},
      {"\"a\"\"b\"", true, "a\"b"},
      {"'it''s'", true, "it's"},
      {"'a\"\"b'", true, "a\"\"b"},
      {"\"\"\"\"", true, "\""},
      {"\"\"\"\"\"", true, "\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::StripQuotes(c.line, c.undouble), c.expected) << c.line;
  }
}

TEST(Quoting, RoundTrips) {
  const std::vector<std::string> lines = {"",   "abc",       "it's",     "say \"x\"",
                                          "''", "\"\"\"\"", "a,'b',\"c\"", "\"quoted\""};
  for (const std::string& line : lines) {
    EXPECT_EQ(files::StripQuotes(files::AddQuotesDoubling(line, '\''), true), line) << line;
    EXPECT_EQ(files::StripQuotes(files::AddQuotesDoubling(line, '"'), true), line) << line;
    // AddQuotes doubles nothing, so the way back must not undouble either.
    EXPECT_EQ(files::StripQuotes(files::AddQuotes(line), false), line) << line;
  }
}

// Digits are read up to the first other character, so 1a2 is 1, and a letter, sign or blank in
// front is passed over. Without digits the result is 0. A number too large stops at 2147483647
// instead of wrapping round.
TEST(Keys, Numbers) {
  struct Case {
    std::string value;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"12", 12},      {"A12", 12},          {"-3", 3},          {"+5", 5},
      {"abc", 0},      {"", 0},              {"1a2", 1},         {" 7 ", 7},
      {"007", 7},      {"99999999999", 2147483647u}, {"id", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(files::CsvKeyNumber(c.value), c.expected) << c.value;
}

// Order and duplicates do not matter, and 0 is not a key. The last case shows that the answer is
// the first gap, not the largest key plus 1.
TEST(Keys, SmallestUnused) {
  EXPECT_EQ(files::SmallestUnusedKey({}), 1u);
  EXPECT_EQ(files::SmallestUnusedKey({1, 2, 4}), 3u);
  EXPECT_EQ(files::SmallestUnusedKey({4, 2, 1}), 3u);
  EXPECT_EQ(files::SmallestUnusedKey({2}), 1u);
  EXPECT_EQ(files::SmallestUnusedKey({0, 1}), 2u);
  EXPECT_EQ(files::SmallestUnusedKey({3, 1, 2}), 4u);
  EXPECT_EQ(files::SmallestUnusedKey({1, 1, 2, 2}), 3u);
  EXPECT_EQ(files::SmallestUnusedKey({2147483647u}), 1u);
}

// Each test gets its own directory, which TearDown removes with the files written in it.
class KeyScan : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvan-csv-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running, so no test writes with an empty
    // dir_.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode matters because the tests count bytes, and the stream is closed before the path is
  // returned, so a scan sees the full content.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

// The heading "id" reads as 0 and takes no key. The last line starts at 9 + 5 + 5 = 19 and counts
// although no line end follows it. Columns that hold no digits or do not exist leave 1 free.
TEST_F(KeyScan, ColumnHolding124GivesThree) {
  const std::string file = Write("k.csv", "id,name\r\n1,a\r\n2,b\r\n4,c");
  const files::CsvKeyScan scan = files::FindUnusedCsvKey(file, 1);
  EXPECT_TRUE(scan.opened);
  EXPECT_EQ(scan.key, 3u);
  EXPECT_EQ(scan.lines, 4u);
  EXPECT_EQ(scan.last_start, 19u);
  EXPECT_EQ(files::FindUnusedCsvKey(file, 0).key, 3u);  // 0 is column 1
  EXPECT_EQ(files::FindUnusedCsvKey(file, 2).key, 1u);  // letters only
  EXPECT_EQ(files::FindUnusedCsvKey(file, kNegativeOne).key, 1u);
  EXPECT_EQ(files::FindUnusedCsvKey(file, 3).key, 1u);
}

TEST_F(KeyScan, QuotedAndMarkedValues) {
  // The quotes are removed before the number is read, so the first five lines give 1, 2, 3, 5 and
  // 4. The two empty values give 0, which leaves 6 as the first gap. The line end at the end does
  // not start an eighth line.
  const std::string file =
      Write("q.csv", "\"1\",x\n'2',y\nK3,z\n-5,w\n\"4\"\"\",v\n,empty\n\"\",q\n");
  const files::CsvKeyScan scan = files::FindUnusedCsvKey(file, 1);
  EXPECT_EQ(scan.key, 6u);
  EXPECT_EQ(scan.lines, 7u);
}

TEST_F(KeyScan, LinesAcrossReadBlocks) {
  std::string content;
  // Each line is 40000 + 1 + 1 + 2 = 40004 bytes, so the last starts at three times that. The keys
  // stand at the far end of their lines, and a line split between reads without being joined again
  // would lose its key.
  for (int i = 1; i <= 3; ++i)
    content += std::string(40000, 'x') + "," + std::to_string(i) + "\r\n";
  content += std::string(70000, 'y') + ",5\r\n";
  const files::CsvKeyScan scan = files::FindUnusedCsvKey(Write("long.csv", content), 2);
  EXPECT_EQ(scan.key, 4u);
  EXPECT_EQ(scan.lines, 4u);
  EXPECT_EQ(scan.last_start, 3u * 40004u);
}

TEST_F(KeyScan, MissingEmptyAndOtherFiles) {
  EXPECT_FALSE(files::FindUnusedCsvKey(dir_ + "/missing.csv", 1).opened);
  EXPECT_EQ(files::FindUnusedCsvKey(dir_ + "/missing.csv", 1).key, 1u);
  // The scan must not create the file it was asked to read.
  EXPECT_FALSE(fs::exists(dir_ + "/missing.csv"));
  // A directory counts as not opened, like a missing file.
  EXPECT_FALSE(files::FindUnusedCsvKey(dir_, 1).opened);
  EXPECT_EQ(files::FindUnusedCsvKey("", 1).key, 1u);
  const files::CsvKeyScan empty = files::FindUnusedCsvKey(Write("empty.csv", ""), 1);
  EXPECT_TRUE(empty.opened);
  EXPECT_EQ(empty.lines, 0u);
  EXPECT_EQ(empty.key, 1u);
  // The empty line counts as a line, which puts the last one at offset 3, after "1", its line end
  // and the empty line's own.
  const files::CsvKeyScan ends = files::FindUnusedCsvKey(Write("ends.csv", "1\n\n2\n"), 1);
  EXPECT_EQ(ends.lines, 3u);
  EXPECT_EQ(ends.last_start, 3u);
  EXPECT_EQ(ends.key, 3u);
}

// The time is compared to the nanosecond and the inode as well, so a rewrite with the same content
// or a new file moved into place would be noticed.
TEST_F(KeyScan, TheFileIsOnlyRead) {
  const std::string content = "1,a\r\n2,b\r\n";
  const std::string file = Write("r.csv", content);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  EXPECT_EQ(files::FindUnusedCsvKey(file, 1).key, 3u);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  std::ifstream in(file, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), content);
}

}  // namespace
