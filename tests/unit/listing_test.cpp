// The pure parts of the listings (the recursion word, time text, attribute
// words) and the path limit of the file form.
#include "dirs/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "env_guard.h"

#include "platform/files.h"

namespace dirs {
namespace {

using testing_support::EnvGuard;

// A switch is "/s" in either case, with the start of the text or a blank before it and a blank or
// the end after it, so "a/s", "a /sx" and "a /s/b" pass unchanged. The first switch drops itself
// and the rest of the text: "x /S /s" leaves "x". Blanks at the end go even when there is no
// switch, as "dir  " shows.
TEST(CutRecursionSwitch, OnlyAWordOfItsOwn) {
  struct Case {
    const char* given;
    const char* rest;
    bool recursive;
  } cases[] = {
      {"/srv/x/*.c /S", "/srv/x/*.c", true},
      {"/srv/x/*.c   /s  ", "/srv/x/*.c", true},
      {"/s", "", true},
      {"/S rest", "", true},
      {"x /S /s", "x", true},
      {"/usr/share/*", "/usr/share/*", false},
      {"/home/u/src/*", "/home/u/src/*", false},
      {"a/s", "a/s", false},
      {"a /sx", "a /sx", false},
      {"a /s/b", "a /s/b", false},
      {"dir  ", "dir", false},
      {"", "", false},
      // A "/" last, beyond the short-string buffer: nothing is read past it.
      {"abcdefghijklmnopqrstuvwxyz/", "abcdefghijklmnopqrstuvwxyz/", false},
      {"/abcdefghijklmnopqrstuvwxyz /", "/abcdefghijklmnopqrstuvwxyz /", false},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place, so each case works on its own copy.
    std::string spec = c.given;
    EXPECT_EQ(CutRecursionSwitch(spec), c.recursive) << '"' << c.given << '"';
    EXPECT_EQ(spec, c.rest) << '"' << c.given << '"';
  }
}

// A FILETIME counts units of 100 ns from 1601, so the seconds between 1601 and 1970 are added
// before scaling: Unix second 0 becomes 116444736000000000 ticks. The low 32 bits go first, then
// the high ones.
platform::FILETIME FromUnix(std::int64_t seconds) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600) * 10000000u;
  return {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// Each time in the offset of its own date, not today's.
TEST(FormatFileTime, LocalAtTheFilesOwnDate) {
  // In a POSIX TZ rule the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs from
  // the last Sunday of March to the last Sunday of October.
  const EnvGuard zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  // The C library may go on using the old zone until tzset reads TZ again.
  tzset();
  struct Case {
    // The text is month/day/year with a two-digit year and a 24-hour clock. Seconds are cut, not
    // rounded: 04:05:59 UTC in winter gives 05:05.
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {981173159, "02/03/01 05:05"},   // 2001-02-03 04:05:59 UTC, winter
      {1626350400, "07/15/21 14:00"},  // 2021-07-15 12:00 UTC, summer
      {946684799, "01/01/00 00:59"},   // 1999-12-31 23:59:59 UTC: year 00
      {4102444800, "01/01/00 01:00"},  // 2100-01-01 00:00 UTC
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFileTime(FromUnix(c.seconds)), c.text) << c.seconds;
  tzset();
}

TEST(FormatFileTime, UnconvertibleIsEmpty) {
  // With all 64 bits set the time lies tens of thousands of years ahead, and the answer is an
  // empty string instead of a wrong date.
  EXPECT_EQ(FormatFileTime({0xFFFFFFFFu, 0xFFFFFFFFu}), "");
}

// The words follow the order of the table, not that of the flags: READONLY | HIDDEN reads "HIDDEN
// READONLY". Files have no word for DIRECTORY; directories have none for NORMAL, ARCHIVE or
// TEMPORARY.
TEST(ListingAttributeWords, EachKindItsOwnTable) {
  using namespace platform;
  // This also sets bits that have no word in either table; they must add nothing to the text.
  constexpr std::uint32_t kAll = 0xFFFFFFFFu;
  struct Case {
    std::uint32_t bits;
    EntryKind kind;
    const char* words;
  } cases[] = {
      {0, EntryKind::kFiles, ""},
      {FILE_ATTRIBUTE_NORMAL, EntryKind::kFiles, "NORMAL"},
      {FILE_ATTRIBUTE_DIRECTORY, EntryKind::kFiles, ""},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, EntryKind::kFiles, "HIDDEN READONLY"},
      {kAll, EntryKind::kFiles, "NORMAL ARCHIVE COMPRESSED HIDDEN READONLY SYSTEM TEMPORARY"},
      {0, EntryKind::kDirectories, ""},
      {FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY,
       EntryKind::kDirectories, ""},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, EntryKind::kDirectories,
       "DIRECTORY HIDDEN"},
      {kAll, EntryKind::kDirectories, "DIRECTORY COMPRESSED HIDDEN READONLY SYSTEM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListingAttributeWords(c.bits, c.kind), c.words) << std::hex << c.bits;
  }
}

// A scratch directory, current during the test.
class ListingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/korvan-listing-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    // Leave the scratch directory before it is removed, or the process would stand in a directory
    // that no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(root_);
  }
  std::string root_;
  std::filesystem::path old_;
};

// Paths beyond the limit are left out, never cut; the walk goes on without them.
TEST_F(ListingFiles, PathsBeyondTheLimitAreLeftOut) {
  // Each level adds 201 characters, the "/" included, so 22 levels add 4422 to the length of the
  // root.
  const std::string part(200, 'd');
  std::size_t length = root_.size();
  std::size_t within = 0;
  for (int level = 0; level < 22; ++level) {  // made relative: too long for one call
    ASSERT_EQ(mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
    length += 1 + part.size();
    if (length <= kListingPathLimit) ++within;
  }
  // Back to the root, so that the relative "out.txt" is created there and not at the deepest
  // level.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  ASSERT_TRUE(ListDirectory(root_ + " /s", "out.txt", OutputKind::kFile, EntryKind::kDirectories));
  std::ifstream in("out.txt", std::ios::binary);
  std::string line;
  std::size_t lines = 0;
  // Grows by one level per line read, so a shortened path, a skipped level or another order fails
  // the comparison.
  std::string expected = root_;
  while (std::getline(in, line)) {
    expected += "/" + part;
    // Lines end in CR LF; getline takes only the LF away.
    EXPECT_EQ(line, expected + "\r");
    ++lines;
  }
  EXPECT_EQ(lines, within);
  // Shows that the limit was really crossed; otherwise the test would pass without leaving out a
  // path.
  EXPECT_LT(within, 22u);
}

TEST_F(ListingFiles, OutputThatCannotBeOpenedFails) {
  EXPECT_FALSE(ListDirectory(root_, "missing/dir/out.txt", OutputKind::kFile, EntryKind::kFiles));
}

}  // namespace
}  // namespace dirs
