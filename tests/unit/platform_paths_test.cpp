// Names and directories: the temporary directory and files, the search
// along $PATH, full names, and the current directory.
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

#include "env_guard.h"

#include "child_process.h"
#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testing_support::EnvGuard;

// The umask belongs to the whole process, so a changed one would leak into later tests. Setting it
// returns the old value, which the destructor puts back even when an ASSERT leaves the test early.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(umask(mask)) {}
  ~UmaskGuard() { umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

// A scratch directory that is also the current directory during the test.
class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/korvan-paths-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Step out before deleting, so that the process is not left in a removed directory. The
    // error_code overload keeps a failed cleanup from throwing.
    fs::current_path(old_cwd_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Make(const std::string& name, const char* content = "x") {
    const std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // when the path is returned.
    std::ofstream(path) << content;
    return path;
  }
  fs::path old_cwd_;
  std::string dir_;
};

// A failed stat gives 07777, a mode no test here expects, so a missing file fails the comparison.
mode_t ModeOf(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

TEST(TempPath, TmpdirOrTmpWithTrailingSlash) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  // Unset and empty both fall back to /tmp/, and a slash is added just where the value lacks one.
  const std::vector<Case> cases = {{std::nullopt, "/tmp/"},
                                   {"", "/tmp/"},
                                   {"/var/scratch", "/var/scratch/"},
                                   {"/var/scratch/", "/var/scratch/"}};
  for (const Case& c : cases) {
    const EnvGuard env("TMPDIR", c.tmpdir);
    EXPECT_EQ(GetTempPath(), c.expected) << "TMPDIR=" << c.tmpdir.value_or("<unset>");
  }
}

TEST_F(Paths, TempFileIsNewAndGetsTheUsersMode) {
  // The mode must follow the umask: 0666 gives 0644 under 022 and 0640 under 027. A file left with
  // mkstemp's private 0600 would fail here.
  for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
    const UmaskGuard guard(mask);
    std::string first, second;
    const std::uint32_t a = GetTempFileName(dir_, "TMP", 0, &first);
    const std::uint32_t b = GetTempFileName(dir_ + "/", "TMP", 0, &second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(first, second);
    char expected[64];
    // The returned number is the one in the name, in upper-case hex without padding: 0x1A gives
    // /TMP1A.tmp.
    std::snprintf(expected, sizeof expected, "/TMP%X.tmp", a);
    EXPECT_EQ(first, dir_ + expected);
    EXPECT_TRUE(fs::is_regular_file(first));
    EXPECT_TRUE(fs::is_regular_file(second));
    EXPECT_EQ(fs::file_size(first), 0u);
    EXPECT_EQ(ModeOf(first), 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

TEST_F(Paths, TempFilesFromManyProcessesNeverCollide) {
  constexpr int kProcesses = 4, kFilesEach = 300;
  std::vector<std::unique_ptr<testing_support::Child>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<testing_support::Child>([&] {
      std::string name;
      for (int i = 0; i < kFilesEach; ++i) {
        if (GetTempFileName(dir_, "par", 0, &name) == 0) return 1;
      }
      return 0;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait(60), 0);
  std::size_t count = 0;
  // Two processes handed the same name would share one file and lower the count, so 4 * 300 = 1200
  // files prove that each name was new.
  for (const auto& item : fs::directory_iterator(dir_)) count += item.is_regular_file();
  EXPECT_EQ(count, std::size_t{kProcesses * kFilesEach});
}

TEST_F(Paths, TempFileTakesOnlyFreeNumbersAndFailsWhenNoneIsLeft) {
  // Every four-digit number but three is taken by a file of the user's.
  const std::set<std::uint32_t> free_numbers = {0x1, 0x7FFF, 0xFFFF};
  // This leaves 65535 - 3 = 65532 files in place. The free numbers are the lowest, one in the
  // middle and the highest, so the search must cover the whole range, both ends included, wherever
  // it starts.
  for (std::uint32_t n = 1; n <= 0xFFFF; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/Z%X.tmp", n);
    if (free_numbers.count(n) == 0) close(open((dir_ + name).c_str(), O_CREAT | O_WRONLY, 0644));
  }
  std::set<std::uint32_t> handed_out;
  std::string name;
  for (std::size_t i = 0; i < free_numbers.size(); ++i) {
    // The order in which the numbers come is left open. Three calls filling a set of three show
    // that each free number was given once.
    handed_out.insert(GetTempFileName(dir_, "Z", 0, &name));
  }
  EXPECT_EQ(handed_out, free_numbers);
  // name still holds the last successful result here, so the empty string below shows that a
  // failure clears it.
  EXPECT_EQ(GetTempFileName(dir_, "Z", 0, &name), 0u);
  EXPECT_EQ(name, "");
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

// A number other than zero is used as given, and no file is made. The prefix is cut to three
// characters, not three bytes.
TEST_F(Paths, GivenNumberNamesWithoutCreating) {
  struct Case {
    std::string prefix, expected_prefix;
  };
  // a€b€ keeps a, € and b, which is five bytes. In the stray bytes row \xFF and \xFE count as one
  // character each, so just the a still fits. Some literals are split in two because a hex escape
  // would otherwise swallow a following a or b as another digit.
  const std::vector<Case> cases = {
      {"TMP", "TMP"},
      {"ab", "ab"},
      {"", ""},
      {"report.txt", "rep"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\xC3\xA4\xC3\xB6\xC3\xBC"},      // äöüß
      {"a\xE2\x82\xAC" "b\xE2\x82\xAC", "a\xE2\x82\xAC" "b"},                // a€b€
      {"\xF0\x9F\x98\x80xyz", "\xF0\x9F\x98\x80xy"},                          // emoji
      {"\xFF\xFE" "ab", "\xFF\xFE" "a"},                                      // stray bytes
      {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC\xE2\x82"},                      // cut sequence
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(GetTempFileName(dir_, c.prefix, 0x1A2B, &name), 0x1A2Bu);
    EXPECT_EQ(name, dir_ + "/" + c.expected_prefix + "1A2B.tmp") << "prefix " << c.prefix;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Paths, TempFileInMissingDirectoryFails) {
  // The starting text shows that a failed call empties the output instead of leaving it alone.
  std::string name = "sentinel";
  EXPECT_EQ(GetTempFileName(dir_ + "/missing", "TMP", 0, &name), 0u);
  EXPECT_EQ(name, "");
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Paths, SearchPathLooksInTheCurrentDirectoryThenAlongPath) {
  Make("first/tool");
  Make("first/only-first");
  Make("second/tool");
  Make("second/only-second");
  Make("tool");
  fs::create_directories(dir_ + "/second/adir");
  ASSERT_EQ(mkfifo((dir_ + "/second/fifo").c_str(), 0644), 0);
  // The value starts with two empty entries, followed by a missing directory, an absolute one and
  // a relative one. None of the first three may end the search before first and second are
  // reached.
  const EnvGuard path("PATH", "::" + dir_ + "/missing:" + dir_ + "/first:second");
  struct Case {
    std::string name, expected;
  };
  const std::vector<Case> cases = {
      {"tool", dir_ + "/tool"},                           // current directory first
      {"only-first", dir_ + "/first/only-first"},         // $PATH in order
      {"only-second", dir_ + "/second/only-second"},      // relative $PATH entry
      {"adir", dir_ + "/second/adir"},                    // directories count
      {"first/../tool", dir_ + "/tool"},                  // made full
      {dir_ + "/second/tool", dir_ + "/second/tool"},     // absolute as it is
      {"fifo", ""},                                       // neither file nor directory
      {"nowhere", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // 99 is no valid result for these cases, so a failed search has to set the offset to 0 itself.
    // On success it is the index just after the last slash, where the file name begins.
    std::size_t part = 99;
    EXPECT_EQ(SearchPath(c.name, &part), c.expected) << c.name;
    const std::size_t expected_part = c.expected.empty() ? 0 : c.expected.rfind('/') + 1;
    EXPECT_EQ(part, expected_part) << c.name;
  }
  std::size_t part = 0;
  // The search is repeated because the loop ended with the empty name, and the error code must
  // come from this one.
  SearchPath("nowhere", &part);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Paths, FullPathNameResolvesDotsByText) {
  struct Case {
    std::string name, expected;
  };
  // A trailing slash in the input is kept, as in a/, but a final dot goes together with the slash
  // before it. A .. at the root stays at the root.
  const std::vector<Case> cases = {
      {"a", dir_ + "/a"},
      {"./a/../b", dir_ + "/b"},
      {"a//b/.", dir_ + "/a/b"},
      {"a/", dir_ + "/a/"},
      {".", dir_},
      {"/x/./y/../z", "/x/z"},
      {"/../..", "/"},
      {"/", "/"},
      {"//x//", "/x/"},
      {"D:file", dir_ + "/D:file"},  // a colon is an ordinary character
  };
  for (const Case& c : cases) EXPECT_EQ(GetFullPathName(c.name), c.expected) << c.name;
  // Through a symbolic link ".." is still taken by text, not followed.
  fs::create_directories(dir_ + "/real/deep");
  fs::create_directory_symlink(dir_ + "/real/deep", dir_ + "/link");
  // Following the link would end in dir_/real. By text, link and .. cancel out and leave dir_.
  EXPECT_EQ(GetFullPathName("link/.."), dir_);
}

TEST_F(Paths, RemovedCurrentDirectoryResolvesNothing) {
  fs::create_directory(dir_ + "/gone");
  fs::current_path(dir_ + "/gone");
  ASSERT_EQ(GetCurrentDirectory(), dir_ + "/gone");
  // Linux lets a process remove the directory it stands in, after which getcwd fails. Relative
  // names then have no base, so the calls below give empty strings instead of a half-built path.
  fs::remove(dir_ + "/gone");
  EXPECT_EQ(GetCurrentDirectory(), "");
  EXPECT_EQ(GetFullPathName("a"), "");
  EXPECT_EQ(AbsolutePath("a"), "");
  EXPECT_EQ(GetFullPathName("/abs/a"), "/abs/a");  // needs no current directory
  std::size_t part = 0;
  EXPECT_EQ(SearchPath("a", &part), "");
}

TEST_F(Paths, LongCurrentDirectoryComesWhole) {
  // Callers cut at their buffer of 1024; the layer gives all of it.
  std::string deep = dir_;
  while (deep.size() < 1100) deep += "/" + std::string(100, 'd');
  fs::create_directories(deep);
  ASSERT_TRUE(SetCurrentDirectory(deep));
  EXPECT_EQ(GetCurrentDirectory(), deep);
  EXPECT_EQ(GetFullPathName("x/../y"), deep + "/y");
}

TEST_F(Paths, SetCurrentDirectoryNeedsADirectory) {
  Make("file");
  EXPECT_FALSE(SetCurrentDirectory(dir_ + "/file"));
  EXPECT_FALSE(SetCurrentDirectory(dir_ + "/missing"));
  // The failed calls must leave the current directory as it was, and the relative name sub below
  // depends on that.
  EXPECT_EQ(GetCurrentDirectory(), dir_);
  fs::create_directory(dir_ + "/sub");
  EXPECT_TRUE(SetCurrentDirectory("sub"));
  EXPECT_EQ(GetCurrentDirectory(), dir_ + "/sub");
}

TEST_F(Paths, CreateDirectoryGetsTheUsersModeAndNeverReplaces) {
  const UmaskGuard guard(027);
  ASSERT_TRUE(CreateDirectory("made"));
  // 0777 without the bits of 027 is 0750.
  EXPECT_EQ(ModeOf(dir_ + "/made"), 0750u);
  Make("made/keep");
  EXPECT_FALSE(CreateDirectory("made"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The file inside shows that the second call neither emptied nor replaced the directory.
  EXPECT_TRUE(fs::exists(dir_ + "/made/keep"));
  EXPECT_FALSE(CreateDirectory("missing/made"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Paths, RemoveDirectoryRefusesFullCurrentAndFiles) {
  fs::create_directories(dir_ + "/full");
  Make("full/keep");
  fs::create_directories(dir_ + "/current");
  fs::create_directories(dir_ + "/empty");
  Make("file");
  EXPECT_FALSE(RemoveDirectory("full"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectory("file"));
  EXPECT_FALSE(RemoveDirectory("missing"));
  // Linux rmdir would remove the current directory when given its full name, so this refusal has
  // to come from the platform layer.
  ASSERT_TRUE(SetCurrentDirectory("current"));
  EXPECT_FALSE(RemoveDirectory(dir_ + "/current"));  // by another name
  EXPECT_FALSE(RemoveDirectory("."));
  // Once the process has moved away, the same directory can be removed, so it was refused for
  // being current and nothing else.
  ASSERT_TRUE(SetCurrentDirectory(dir_));
  EXPECT_TRUE(RemoveDirectory("empty"));
  EXPECT_TRUE(RemoveDirectory("current"));
  EXPECT_FALSE(fs::exists(dir_ + "/empty"));
  EXPECT_TRUE(fs::exists(dir_ + "/full/keep"));
  EXPECT_TRUE(fs::exists(dir_ + "/file"));
}

}  // namespace
}  // namespace platform
