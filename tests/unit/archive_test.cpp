// The archive's parser over well-formed, truncated and lying archives: it
// yields only entries whose frame is whole and never reads past its buffer
// (the buffers here are copied to exactly-sized heap blocks so that a read
// beyond them shows under a sanitizer).
#include "search/archive.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Each test hands bytes to the archive functions and compares what comes back. Parse runs
// ParseArchive over a heap copy of the input and turns the walk into a Found, which holds the
// names, the contents and whether the walk reached the end undamaged. One test reads a table of
// hand-written archives. Another builds its input with FormatEntry and cuts it at every length, so
// the writer and the parser are checked against each other.
struct Found {
  std::vector<std::string> names, contents;
  bool intact = true;
};

// The names and contents are built as strings before the block is freed on return, so the result
// does not depend on the buffer.
Found Parse(const std::string& archive) {
  const auto block = std::make_unique<char[]>(archive.size() + 1);
  archive.copy(block.get(), archive.size());
  const search::ArchiveWalk walk = search::ParseArchive({block.get(), archive.size()});
  Found found;
  found.intact = walk.intact;
  for (const search::ArchiveEntry& entry : walk.entries) {
    found.names.emplace_back(entry.name);
    found.contents.emplace_back(entry.content);
  }
  return found;
}

TEST(ParseArchive, WellFormedAndDamagedArchives) {
  struct Case {
    const char* label;
    std::string archive;
    std::vector<std::string> names, contents;
    bool intact;
  };
  // Archives with a NUL need the s suffix, as a plain literal would end at the NUL when converted
  // to a string. A name that cannot be stored costs only its own entry: its frame is whole, so the
  // walk goes on and stays intact. A bad size or a missing line end stops the walk.
  const std::vector<Case> cases = {
      {"empty", "", {}, {}, true},
      {"one entry", "5 B.TXT\r\nhello\r\n", {"B.TXT"}, {"hello"}, true},
      {"content with CR LF and NUL", "4 a\r\n\r\n\0\n\r\n"s, {"a"}, {"\r\n\0\n"s}, true},
      {"empty file", "0 e\r\n\r\n1 f\r\nx\r\n", {"e", "f"}, {"", "x"}, true},
      {"name with blanks keeps them", "1 a b \r\nx\r\n", {"a b "}, {"x"}, true},
      {"line ends between entries", "\r\n\n1 a\r\nx\r\n\r\n\r1 b\r\ny\r\n", {"a", "b"},
       {"x", "y"}, true},
      {"leading zeros read", "0003 a\r\nxyz\r\n", {"a"}, {"xyz"}, true},
      {"ends after content", "1 a\r\nx", {"a"}, {"x"}, true},
      {"ends after content and CR", "1 a\r\nx\r", {"a"}, {"x"}, true},
      {"size too large", "1 a\r\nx\r\n9 b\r\nabc\r\n", {"a"}, {"x"}, false},
      {"size too large by one", "4 a\r\nabc", {}, {}, false},
      {"size beyond 64 bits", "18446744073709551616 a\r\nx\r\n", {}, {}, false},
      {"size 2^64-1", "18446744073709551615 a\r\nx\r\n", {}, {}, false},
      {"size not a number", "x a\r\n\r\n", {}, {}, false},
      {"size with a sign", "+1 a\r\nx\r\n", {}, {}, false},
      {"size followed by letters", "1x a\r\nx\r\n", {}, {}, false},
      {"no size", " a\r\n\r\n", {}, {}, false},
      {"no blank", "12", {}, {}, false},
      {"no CR LF after the name", "1 a\nx\n", {}, {}, false},
      {"name cut off", "1 abc", {}, {}, false},
      {"content not followed by CR LF", "1 a\r\nxy\r\n1 b\r\nz\r\n", {}, {}, false},
      {"content followed by LF alone", "1 a\r\nx\n", {}, {}, false},
      {"broken entry keeps those before", "1 a\r\nx\r\n1 b\r\nxy", {"a"}, {"x"}, false},
      {"name with LF framed but left out", "1 a\nb\r\nx\r\n1 c\r\ny\r\n", {"c"}, {"y"}, true},
      {"name with NUL left out", "1 a\0b\r\nx\r\n"s, {}, {}, true},
      {"empty name left out", "1 \r\nx\r\n1 c\r\ny\r\n", {"c"}, {"y"}, true},
  };
  for (const Case& c : cases) {
    const Found found = Parse(c.archive);
    EXPECT_EQ(found.names, c.names) << c.label;
    EXPECT_EQ(found.contents, c.contents) << c.label;
    EXPECT_EQ(found.intact, c.intact) << c.label;
  }
}

// Every prefix of a well-formed archive either yields the entries whose
// content is all there or stops: a file is never handed over cut.
TEST(ParseArchive, EveryTruncationYieldsOnlyWholeEntries) {
  // The first entry takes 18 bytes, "5 dir/one" and CR LF (11), five of content and CR LF. Its
  // content holds a line end and a NUL, so a parser that looked for either instead of counting
  // bytes would cut it.
  const std::string archive = search::FormatEntry("dir/one", "a\r\nb\0"s) +
                              search::FormatEntry("two", "") +
                              search::FormatEntry("three", "xyz");
  // The range takes in the empty prefix and the whole archive. The first entry may appear from
  // length 16, once its content is there but not yet its CR LF.
  for (std::size_t length = 0; length <= archive.size(); ++length) {
    const Found found = Parse(archive.substr(0, length));
    const std::vector<std::string> all = {"a\r\nb\0"s, "", "xyz"};
    // This has to be fatal, since the loop below indexes all by the same count.
    ASSERT_LE(found.contents.size(), all.size()) << length;
    for (std::size_t i = 0; i < found.contents.size(); ++i)
      EXPECT_EQ(found.contents[i], all[i]) << "prefix of " << length << ", entry " << i;
  }
  // The loop also accepts a parser that yields nothing, so this line is what demands all three
  // entries.
  EXPECT_EQ(Parse(archive).names, (std::vector<std::string>{"dir/one", "two", "three"}));
}

TEST(FormatEntry, FramesContentBySize) {
  EXPECT_EQ(search::FormatEntry("B.TXT", "hello"), "5 B.TXT\r\nhello\r\n");
  EXPECT_EQ(search::FormatEntry("e", ""), "0 e\r\n\r\n");
  // "1000 n" and CR LF are 8 bytes, so the ninth is the first content byte. The size counts NULs
  // like other bytes.
  EXPECT_EQ(search::FormatEntry("n", std::string(1000, '\0')).substr(0, 9), "1000 n\r\n\0"s);
}

// The empty name and those with LF or NUL are also the ones the parser leaves out in the table
// above, so both sides agree on what a name may be.
TEST(IsStorableName, RefusesWhatCannotBeFramedOrOpened) {
  EXPECT_TRUE(search::IsStorableName("a/b c.txt"));
  for (const std::string& name : {""s, "a\rb"s, "a\nb"s, "a\0b"s})
    EXPECT_FALSE(search::IsStorableName(name)) << name.size();
}

}  // namespace
