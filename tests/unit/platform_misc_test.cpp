// Small platform areas: case changes and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "platform/text.h"

namespace {

TEST(Text, OnlyAsciiLettersChangeCase) {
  std::string text = "abc XYZ 09 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
  platform::CharUpper(text);
  EXPECT_EQ(text, "ABC XYZ 09 \xC3\xA9T\xC3\xA9 \xF0\x9F\x98\x80");
  platform::CharLower(text);
  EXPECT_EQ(text, "abc xyz 09 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_TRUE(platform::EqualsNoCase("Rexx.Dll", "REXX.DLL"));
  EXPECT_FALSE(platform::EqualsNoCase("\xC3\xA9", "\xC3\x89"));
  EXPECT_FALSE(platform::EqualsNoCase("abc", "abcd"));
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvan-files-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::system(("chmod -R u+w " + dir_ + "; rm -rf " + dir_).c_str()); }
  std::string Make(const char* name, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "content";
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

TEST_F(Files, DeleteFileRefusesReadOnlyFilesAndDirectories) {
  const std::string writable = Make("w.txt", 0644), read_only = Make("r.txt", 0444);
  EXPECT_TRUE(platform::DeleteFile(writable.c_str()));
  EXPECT_NE(access(writable.c_str(), F_OK), 0);
  EXPECT_FALSE(platform::DeleteFile(read_only.c_str()));
  EXPECT_EQ(access(read_only.c_str(), F_OK), 0);
  EXPECT_FALSE(platform::DeleteFile(dir_.c_str()));
  EXPECT_FALSE(platform::DeleteFile((dir_ + "/missing").c_str()));
}

TEST_F(Files, AtomicWriteLeavesNoTemporaryFilesBehind) {
  const std::string target = Make("t.txt", 0600);
  ASSERT_TRUE(platform::WriteFileAtomically(target, "new"));
  ASSERT_FALSE(platform::WriteFileAtomically(dir_ + "/missing-dir/x", "new"));
  const std::string listing = dir_ + "/listing";
  std::system(("ls -A " + dir_ + " > " + listing).c_str());
  std::ifstream in(listing);
  std::string line, all;
  while (std::getline(in, line)) all += line + " ";
  EXPECT_EQ(all, "listing t.txt ");
  std::ifstream check(target);
  std::getline(check, line);
  EXPECT_EQ(line, "new");
}

TEST(AbsolutePath, RelativeNamesJoinTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(platform::AbsolutePath("/already/absolute"), "/already/absolute");
  EXPECT_EQ(platform::AbsolutePath("build/libkorvan.so"), std::string(cwd) + "/build/libkorvan.so");
}

}  // namespace
