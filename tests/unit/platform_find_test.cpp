// Directory searches (patterns, entries, search handles) and the file time
// conversions that listings show.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Checks directory searches and file time conversions against a real file system and known dates.
// Each search test gets its own temporary directory holding the same nine entries, so with "." and
// ".." a full listing has eleven. Most search tests go through ListAll, which walks a search from
// first entry to close and returns the entries by name; tests about handles, errors or mid-walk
// changes drive the calls themselves. The time tests build inputs from Unix seconds with
// TicksOfUnix and set the process's time zone through a scoped guard.
class Find : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/korvan-find-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Each name serves a matching rule: case of the extension, a one-letter name, a leading dot,
    // literal brackets, and a name with no dot at all.
    for (const char* name : {"a.txt", "b.TXT", "c", ".hidden", "[x]", "no dot"}) Make(name);
    fs::create_directory(dir_ + "/sub");
    fs::create_directory_symlink(dir_ + "/sub", dir_ + "/link");
    // The target is not created, so this entry can be listed but following it fails.
    fs::create_symlink(dir_ + "/missing", dir_ + "/dangling");
  }
  void TearDown() override {
    std::error_code ignored;
    // Removing entries needs write and search permission on the directory itself, so the owner's
    // rights are added back first. Errors go into a code because a throw here would hide the
    // test's own result.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string Make(const std::string& name, const std::string& content = "12345") {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
  std::string dir_;
};

// Every entry a search delivers, by name.
std::map<std::string, WIN32_FIND_DATA> ListAll(const std::string& pattern,
                                               FindDetail detail = FindDetail::kFull) {
  // A failed search gives an empty map, the same as no match. Keying by name drops the delivery
  // order and folds duplicates, so tests that care about either must walk the search themselves.
  std::map<std::string, WIN32_FIND_DATA> found;
  WIN32_FIND_DATA entry;
  // The first entry arrives with the handle, which is why the loop below stores before it asks for
  // the next one.
  const HANDLE search = FindFirstFile(pattern, &entry, detail);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    found[entry.cFileName] = entry;
  } while (FindNextFile(search, &entry));
  FindClose(search);
  return found;
}

std::set<std::string> NamesOf(const std::string& pattern) {
  std::set<std::string> names;
  for (const auto& [name, entry] : ListAll(pattern)) names.insert(name);
  return names;
}

std::uint64_t TicksOf(const FILETIME& time) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Unix seconds as a file time.
std::uint64_t TicksOfUnix(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  // File times count 100 ns steps from 1601, and 11644473600 is the number of seconds from there
  // to 1970. So 0 s with 250000000 ns becomes 116444736000000000 + 2500000. Seconds before 1970
  // work too, because the sum is made while still signed.
  return static_cast<std::uint64_t>((seconds + 11644473600LL) * 10000000LL + nanoseconds / 100);
}

FILETIME FileTimeOf(std::uint64_t ticks) {
  // The low half comes first in the structure; the narrowing cast drops the upper 32 bits.
  return FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

TEST_F(Find, WildcardsMatchCaseSensitively) {
  const std::set<std::string> everything = {".",     "..",   "a.txt",    "b.TXT", "c",
                                            ".hidden", "[x]", "no dot", "sub",   "link",
                                            "dangling"};
  struct Case {
    std::string pattern;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"*", everything},
      {"*.*", everything},  // names without a dot too
      {"*.txt", {"a.txt"}},
      {"*.TXT", {"b.TXT"}},
      {"?", {".", "c"}},
      {"??", {".."}},
      {".*", {".", "..", ".hidden"}},
      {"?.t?t", {"a.txt"}},
      {"[x]", {"[x]"}},   // no character classes
      {"[*", {"[x]"}},
      {"*t*t", {"a.txt"}},
      {"no*", {"no dot"}},
      {"*z", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesOf(dir_ + "/" + c.pattern), c.expected) << c.pattern;
  }
}

TEST_F(Find, PatternsRelativeToTheCurrentDirectory) {
  // The current directory belongs to the whole process. The checks in between are EXPECTs, which
  // carry on after a failure, so the line that restores it is still reached.
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(NamesOf("*.txt"), std::set<std::string>{"a.txt"});
  // Entries carry the bare name, without the "sub/" that the pattern had.
  EXPECT_EQ(NamesOf("sub/*"), (std::set<std::string>{".", ".."}));
  EXPECT_EQ(NamesOf("c"), std::set<std::string>{"c"});
  fs::current_path(old);
}

// The last path component is answered as written: "sub/.." gives "..", not the name of the
// directory it leads to. A trailing slash is accepted after a directory but finds nothing after a
// regular file.
TEST_F(Find, NameWithoutWildcardsIsThatOneEntry) {
  struct Case {
    std::string name;
    std::optional<std::string> entry;  // nullopt: nothing found
  };
  const std::vector<Case> cases = {
      {dir_ + "/a.txt", "a.txt"},     {dir_ + "/sub", "sub"},  {dir_ + "/sub/", "sub"},
      {dir_ + "/link", "link"},       {dir_ + "/dangling", "dangling"},
      {dir_ + "/a.txt/", std::nullopt}, {dir_ + "/missing", std::nullopt},
      {dir_ + "/sub/..", ".."},       {"/", "/"},
  };
  for (const Case& c : cases) {
    WIN32_FIND_DATA entry;
    const HANDLE search = FindFirstFile(c.name, &entry);
    if (!c.entry) {
      EXPECT_EQ(search, INVALID_HANDLE_VALUE) << c.name;
      continue;
    }
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(entry.cFileName, *c.entry) << c.name;
    // An exact name is a search with a single result, so the next step has to report the end.
    EXPECT_FALSE(FindNextFile(search, &entry)) << c.name;
    EXPECT_TRUE(FindClose(search));
  }
}

TEST_F(Find, EntriesCarryAttributes) {
  // Mode 0444 has no write bit for anyone, which is what the read-only attribute is expected to
  // reflect.
  ASSERT_EQ(chmod((dir_ + "/c").c_str(), 0444), 0);
  const auto entries = ListAll(dir_ + "/*");
  struct Case {
    std::string name;
    std::uint32_t attributes;
  };
  const std::vector<Case> cases = {
      {".", FILE_ATTRIBUTE_DIRECTORY},  // never hidden
      {"..", FILE_ATTRIBUTE_DIRECTORY},
      {"a.txt", FILE_ATTRIBUTE_NORMAL},
      {"c", FILE_ATTRIBUTE_READONLY},
      {".hidden", FILE_ATTRIBUTE_HIDDEN},
      {"sub", FILE_ATTRIBUTE_DIRECTORY},
      {"link", FILE_ATTRIBUTE_DIRECTORY},  // the target's type
      {"dangling", FILE_ATTRIBUTE_NORMAL},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(entries.count(c.name), 1u) << c.name;
    const WIN32_FIND_DATA& entry = entries.at(c.name);
    // Whole values are compared, not single bits: FILE_ATTRIBUTE_NORMAL stands alone and gives way
    // as soon as another attribute applies.
    EXPECT_EQ(entry.dwFileAttributes, c.attributes) << c.name;
    EXPECT_EQ(entry.cAlternateFileName, "") << c.name;
  }
}

TEST_F(Find, TypeOnlyEntriesTellDirectoriesAndNothingElse) {
  ASSERT_EQ(chmod((dir_ + "/c").c_str(), 0444), 0);
  const auto full = ListAll(dir_ + "/*");
  const auto typed = ListAll(dir_ + "/*", FindDetail::kTypeOnly);
  ASSERT_EQ(typed.size(), full.size());
  for (const auto& [name, entry] : typed) {
    // Only the directory bit is taken from the full listing. The read-only "c" and ".hidden" must
    // therefore come back as plain normal entries here.
    const bool directory = (full.at(name).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    EXPECT_EQ(entry.dwFileAttributes, directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL)
        << name;
    EXPECT_EQ(entry.nFileSizeLow, 0u) << name;
  }
  // Checked by itself because the loop compares two listings with each other and would pass if
  // both got the link wrong in the same way.
  EXPECT_EQ(typed.at("link").dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(Find, DotEntriesAreDirectoriesAlone) {
  // Even in a read-only directory with kept bits, under a hidden one.
  const std::string dir = dir_ + "/.outer/inner";
  fs::create_directories(dir);
  ASSERT_TRUE(SetFileAttributes(dir, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributes(dir_ + "/.outer", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  // Reaches the dot entries both by wildcard walk and by direct name. From "inner", ".." is
  // ".outer", whose own hidden and read-only attributes must not show.
  for (const std::string& pattern : {dir + "/*", dir + "/.", dir + "/.."}) {
    for (const auto& [name, entry] : ListAll(pattern)) {
      EXPECT_EQ(entry.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY) << pattern << " " << name;
    }
  }
  // Without this a failed wildcard search would go unnoticed, since the loop above checks nothing
  // on an empty map.
  EXPECT_EQ(NamesOf(dir + "/*"), (std::set<std::string>{".", ".."}));
}

TEST_F(Find, SizesInHalvesAndZeroForDirectories) {
  const std::string big = Make("big");
  constexpr std::uint64_t kSize = 5ull * 1024 * 1024 * 1024 + 7;  // sparse
  // Extends the five-byte file to its full length without writing the data.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kSize)), 0);
  const auto entries = ListAll(dir_ + "/*");
  EXPECT_EQ(entries.at("big").nFileSizeHigh, 1u);
  // 5368709127 is 1 * 4294967296 + 1073741831, so the high half is 1 and the low half 1073741831.
  EXPECT_EQ(entries.at("big").nFileSizeLow, static_cast<std::uint32_t>(kSize));
  EXPECT_EQ(entries.at("a.txt").nFileSizeHigh, 0u);
  EXPECT_EQ(entries.at("a.txt").nFileSizeLow, 5u);
  for (const char* dir : {".", "..", "sub", "link"}) {
    EXPECT_EQ(entries.at(dir).nFileSizeLow, 0u) << dir;
    EXPECT_EQ(entries.at(dir).nFileSizeHigh, 0u) << dir;
  }
}

TEST_F(Find, EntriesCarryTheThreeTimes) {
  const std::int64_t before = time(nullptr);
  const std::string path = Make("timed");
  const std::int64_t after = time(nullptr);
  // The two times differ so that swapped fields would show. Both nanosecond parts are multiples of
  // 100 and convert without loss: 123456700 ns is 1234567 ticks.
  const timespec times[2] = {{1000000000, 250000000}, {978307200, 123456700}};  // access, write
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const WIN32_FIND_DATA entry = ListAll(path).at("timed");
  EXPECT_EQ(TicksOf(entry.ftLastAccessTime), TicksOfUnix(1000000000, 250000000));
  EXPECT_EQ(TicksOf(entry.ftLastWriteTime), TicksOfUnix(978307200, 123456700));
  // Creation is the birth (or status change) time: now, not the write time.
  EXPECT_GE(TicksOf(entry.ftCreationTime), TicksOfUnix(before));
  // time() cuts off the fraction, so a file made late in the second "after" can carry a time up to
  // one second beyond it.
  EXPECT_LE(TicksOf(entry.ftCreationTime), TicksOfUnix(after + 1));
}

TEST_F(Find, NothingFoundAnswersWhy) {
  WIN32_FIND_DATA entry;
  EXPECT_EQ(FindFirstFile(dir_ + "/*.none", &entry), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing parent directory is told apart from a directory in which nothing matches. A plain
  // missing name, as below, counts as the latter because its parent exists.
  EXPECT_EQ(FindFirstFile(dir_ + "/missing/*", &entry), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFile(dir_ + "/missing", &entry), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Find, HandlesAreTheSearchesOwnAndRefusedOnceClosed) {
  WIN32_FIND_DATA entry;
  const HANDLE first = FindFirstFile(dir_ + "/*", &entry);
  const HANDLE second = FindFirstFile(dir_ + "/*", &entry);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_NE(first, second);
  // Search handles start above 0x40000000; that value itself is among the unknown handles refused
  // further down.
  EXPECT_GE(first, 0x40000001);
  // Two searches walk independently.
  std::size_t first_count = 1, second_count = 1;
  while (FindNextFile(first, &entry)) ++first_count;
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(FindNextFile(first, &entry));  // stays at the end
  while (FindNextFile(second, &entry)) ++second_count;
  // One entry from FindFirstFile and ten more from FindNextFile. The second search still yields
  // all eleven after the first has run to its end.
  EXPECT_EQ(first_count, 11u);
  EXPECT_EQ(second_count, 11u);
  EXPECT_TRUE(FindClose(first));
  EXPECT_FALSE(FindClose(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFile(first, &entry));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (const HANDLE unknown : {HANDLE{0}, HANDLE{3}, HANDLE{0x40000000}, INVALID_HANDLE_VALUE}) {
    EXPECT_FALSE(FindNextFile(unknown, &entry)) << unknown;
    EXPECT_FALSE(FindClose(unknown)) << unknown;
  }
  // Closing the first search, even twice, must leave the second one's handle valid.
  EXPECT_TRUE(FindClose(second));
}

TEST_F(Find, EntriesRemovedDuringTheWalkAreSkipped) {
  for (int i = 0; i < 50; ++i) Make("f" + std::to_string(i));
  WIN32_FIND_DATA entry;
  const HANDLE search = FindFirstFile(dir_ + "/f*", &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::set<std::string> seen = {entry.cFileName};
  for (int i = 0; i < 50; ++i) {
    // The odd files stay, and so does the entry already delivered, leaving the removals to
    // even-numbered files the walk has not yet returned.
    if (i % 2 == 1 || "f" + std::to_string(i) == entry.cFileName) continue;
    fs::remove(dir_ + "/f" + std::to_string(i));
  }
  while (FindNextFile(search, &entry)) seen.insert(entry.cFileName);
  FindClose(search);
  for (int i = 1; i < 50; i += 2) EXPECT_EQ(seen.count("f" + std::to_string(i)), 1u) << i;
  EXPECT_EQ(seen.size(), 26u);  // the first entry and the 25 odd ones
}

TEST_F(Find, NamesWithNewlinesAndQuotesAreListed) {
  Make("line\nbreak");
  Make("quo\"te");
  // "*" has to run across the newline. "link" also ends in k but has no e, so it stays out.
  EXPECT_EQ(NamesOf(dir_ + "/*e*k"), std::set<std::string>{"line\nbreak"});
  EXPECT_EQ(NamesOf(dir_ + "/quo?te"), std::set<std::string>{"quo\"te"});
}

// --- File times --------------------------------------------------------------

class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The old value is copied at once because the setenv below may invalidate the pointer from
    // getenv.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
  }
  ~TimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    // Makes the C library reread TZ, so later tests don't keep using this zone.
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  // Empty when TZ was not set, which differs from TZ set to an empty string; the destructor needs
  // to know which one to restore.
  std::optional<std::string> old_;
};

TEST(FileTime, SystemTimeSplitsTheTime) {
  struct Case {
    std::uint64_t ticks;
    SYSTEMTIME expected;  // year, month, weekday, day, hour, minute, second, ms
  };
  // Weekdays count from Sunday as 0. The 789999900 ns case must give 789 ms, so the fraction is
  // cut off and not rounded up.
  const std::vector<Case> cases = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},  // a Monday
      {TicksOfUnix(0), {1970, 1, 4, 1, 0, 0, 0, 0}},
      {TicksOfUnix(951827696, 789999900), {2000, 2, 2, 29, 12, 34, 56, 789}},
      {TicksOfUnix(4107542399), {2100, 2, 0, 28, 23, 59, 59, 0}},  // not a leap year
      {TicksOfUnix(-1), {1969, 12, 3, 31, 23, 59, 59, 0}},
  };
  for (const Case& c : cases) {
    SYSTEMTIME out;
    ASSERT_TRUE(FileTimeToSystemTime(FileTimeOf(c.ticks), &out)) << c.ticks;
    // Turns the structure into a vector, which can be compared in one step and is printed field by
    // field on failure.
    const auto fields = [](const SYSTEMTIME& t) {
      return std::vector<int>{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay,
                              t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    };
    EXPECT_EQ(fields(out), fields(c.expected)) << c.ticks;
  }
  SYSTEMTIME out;
  // A file time with its top bit set, here 2^63 ticks, is refused.
  EXPECT_FALSE(FileTimeToSystemTime(FILETIME{0, 0x80000000u}, &out));
}

TEST(FileTime, LocalTimeUsesTheOffsetOfItsOwnDate) {
  struct Case {
    const char* zone;
    std::int64_t utc;      // Unix seconds
    std::int64_t offset;   // seconds east of UTC in force then
  };
  const std::vector<Case> cases = {
      {"Europe/Berlin", 1673784000, 3600},       // 2023-01-15 12:00 UTC, winter
      {"Europe/Berlin", 1689422400, 7200},       // 2023-07-15 12:00 UTC, summer
      {"Europe/Berlin", 1679792399, 3600},       // 2023-03-26 00:59:59 UTC, last winter second
      {"Europe/Berlin", 1679792400, 7200},       // 01:00:00 UTC, summer time starts
      {"Europe/Berlin", 174744000, 3600},        // July 1975: no summer time then
      {"America/New_York", 1673784000, -18000},
      {"UTC", 1689422400, 0},
  };
  for (const Case& c : cases) {
    // Built anew for each case and undone at the end of the iteration, so no zone carries over to
    // the next.
    const TimeZone zone(c.zone);
    FILETIME local;
    // The extra 5000 ns are 50 ticks, which must survive the shift unchanged. Across the March
    // change, one second of UTC moves local time from 01:59:59 to 03:00:00.
    ASSERT_TRUE(FileTimeToLocalFileTime(FileTimeOf(TicksOfUnix(c.utc, 5000)), &local));
    EXPECT_EQ(TicksOf(local), TicksOfUnix(c.utc + c.offset, 5000)) << c.zone << " " << c.utc;
  }
}

TEST(FileTime, ListingTimeTextOfAFile) {
  // What a listing shows for a file written on a summer afternoon in Berlin.
  const TimeZone zone("Europe/Berlin");
  FILETIME local;
  SYSTEMTIME parts;
  ASSERT_TRUE(FileTimeToLocalFileTime(FileTimeOf(TicksOfUnix(1689431700)), &local));
  // The shift to local time comes first, as splitting into fields applies no zone. Here 14:35 UTC
  // plus two hours gives 16:35.
  ASSERT_TRUE(FileTimeToSystemTime(local, &parts));
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d", parts.wMonth, parts.wDay,
                parts.wYear % 100, parts.wHour, parts.wMinute);
  EXPECT_STREQ(text, "07/15/23 16:35");
}

}  // namespace
}  // namespace platform
