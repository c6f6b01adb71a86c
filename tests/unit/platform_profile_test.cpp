// Profile (INI) files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sys/types.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/profile.h"

namespace {

// These tests drive the profile reader and writer through a real INI file in a fresh temporary
// directory made for each test. Test bodies plant text with Write or go through
// WritePrivateProfileString, then check either the looked-up value with Get or the exact bytes
// with Content. Comparing bytes shows what a rewrite does to order and spelling, which a lookup
// alone would hide. TearDown removes the whole directory, so whatever a test leaves under it, FIFO
// and link included, goes too.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvan-profile-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    file_ = dir_ + "/test.ini";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // The buffer starts full of '#', so a missing terminator shows: the byte at the returned count
  // must be zero. The count excludes that zero, which is why substr(0, n) is the value itself.
  std::string Get(const char* section, const char* key, std::uint32_t size = 1024,
                  const char* def = "default") {
    std::string buffer(size, '#');
    const auto n = platform::GetPrivateProfileString(section, key, def, buffer.data(), size,
                                                     file_.c_str());
    EXPECT_EQ(buffer[n], '\0');
    return buffer.substr(0, n);
  }
  std::string Content() {
    std::ifstream in(file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream truncates the file and closes it at the end of the statement, so the text
  // is on disk before the next call reads it.
  void Write(const std::string& text) { std::ofstream(file_) << text; }

  std::string dir_, file_;
};

TEST_F(Profile, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(Get("REXX DLL", "DllName"), "default");
  Write("[Other]\nDllName=x\n");
  EXPECT_EQ(Get("REXX DLL", "DllName"), "default");
  EXPECT_EQ(Get("Other", "Missing"), "default");
  EXPECT_EQ(Get("Other", "Missing", 1024, ""), "");
}

TEST_F(Profile, WriteCreatesThenReplacesAndNamesIgnoreCase) {
  ASSERT_TRUE(platform::WritePrivateProfileString("REXX DLL", "DllName", "libregina.so", file_.c_str()));
  EXPECT_EQ(Content(), "[REXX DLL]\nDllName=libregina.so\n");
  EXPECT_EQ(Get("rexx dll", "DLLNAME"), "libregina.so");
  ASSERT_TRUE(platform::WritePrivateProfileString("Rexx Dll", "dllname", "other", file_.c_str()));
  EXPECT_EQ(Content(), "[REXX DLL]\nDllName=other\n") << "the first spelling stays";
  ASSERT_TRUE(platform::WritePrivateProfileString("Second", "k", "v", file_.c_str()));
  ASSERT_TRUE(platform::WritePrivateProfileString("REXX DLL", "more", "m", file_.c_str()));
  EXPECT_EQ(Content(), "[REXX DLL]\nDllName=other\nmore=m\n[Second]\nk=v\n");
}

TEST_F(Profile, NullValueRemovesTheKeyNullKeyTheSection) {
  Write("[A]\nx=1\ny=2\n[B]\nz=3\n");
  ASSERT_TRUE(platform::WritePrivateProfileString("A", "x", nullptr, file_.c_str()));
  EXPECT_EQ(Content(), "[A]\ny=2\n[B]\nz=3\n");
  ASSERT_TRUE(platform::WritePrivateProfileString("a", nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(Content(), "[B]\nz=3\n");
}

TEST_F(Profile, ReadsCrLfBlanksAndSkipsMalformedLines) {
  // Just one key line here is well formed. Blanks around the section name, the key and the value
  // are dropped along with the carriage return, while the blank inside the value stays.
  Write("garbage line\r\n[ REXX DLL ]\r\nno equals here\r\n  DllName = spaced value \r\n");
  EXPECT_EQ(Get("REXX DLL", "DllName"), "spaced value");
}

TEST_F(Profile, ValueIsCutToTheBuffer) {
  Write("[S]\nk=abcdefghij\n");
  // The size counts the terminating zero: 5 leaves room for four characters, and 1 leaves room for
  // none.
  EXPECT_EQ(Get("S", "k", 5), "abcd");
  EXPECT_EQ(Get("S", "k", 1), "");
}

TEST_F(Profile, WriteKeepsPermissionsAndFailsOnReadOnlyFile) {
  Write("[S]\nk=1\n");
  ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
  ASSERT_TRUE(platform::WritePrivateProfileString("S", "k", "2", file_.c_str()));
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  EXPECT_FALSE(platform::WritePrivateProfileString("S", "k", "3", file_.c_str()));
  EXPECT_EQ(Get("S", "k"), "2");
  EXPECT_FALSE(platform::WritePrivateProfileString("S", "k", "3", (dir_ + "/no/such/dir.ini").c_str()));
}

// Only a regular file within the bound is read: a FIFO without a writer
// would block the open, a device would be read for ever. Such a file reads
// as missing and is never written over.
TEST_F(Profile, SpecialOrOversizedFilesAreUnusable) {
  const std::string big(platform::kProfileLimit + 1, '#');
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const std::string& f) { ASSERT_EQ(symlink("/dev/zero", f.c_str()), 0); }},
      {"a file over the bound",
       [&big](const std::string& f) { std::ofstream(f) << "[S]\nk=v\n" << big; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The object of the previous round has to go first, since mkfifo and symlink fail on a name
    // that exists.
    unlink(file_.c_str());
    c.make(file_);
    struct stat before {}, after {};
    // lstat looks at the link itself rather than at /dev/zero, so the inode compared below reveals
    // a link that was replaced by a new file.
    ASSERT_EQ(lstat(file_.c_str(), &before), 0);
    EXPECT_EQ(Get("S", "k"), "default");
    EXPECT_FALSE(platform::WritePrivateProfileString("S", "k", "new", file_.c_str()));
    ASSERT_EQ(lstat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  }
  unlink(file_.c_str());
  // The section and key lines take 8 bytes, so kProfileLimit - 8 bytes of filler make a file of
  // exactly kProfileLimit.
  std::ofstream(file_) << "[S]\nk=v\n" << std::string(platform::kProfileLimit - 8, '#');
  EXPECT_EQ(Get("S", "k"), "v") << "a file of the bound itself is read";
}

}  // namespace
