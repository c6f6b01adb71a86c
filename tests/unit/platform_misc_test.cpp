// Small platform areas: case changes and absolute names.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/files.h"
#include "platform/text.h"

namespace {

TEST(Text, OnlyAsciiLettersChangeCase) {
  // In UTF-8, \xC3\xA9 is é and \xC3\x89 is É. Both calls leave bytes above 0x7F alone, so the t
  // between the two é changes while they stay.
  std::string text = "abc XYZ 09 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
  platform::CharUpper(text);
  EXPECT_EQ(text, "ABC XYZ 09 \xC3\xA9T\xC3\xA9 \xF0\x9F\x98\x80");
  platform::CharLower(text);
  EXPECT_EQ(text, "abc xyz 09 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_TRUE(platform::EqualsNoCase("Rexx.Dll", "REXX.DLL"));
  EXPECT_FALSE(platform::EqualsNoCase("\xC3\xA9", "\xC3\x89"));
  EXPECT_FALSE(platform::EqualsNoCase("abc", "abcd"));
}

TEST(AbsolutePath, RelativeNamesJoinTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(platform::AbsolutePath("/already/absolute"), "/already/absolute");
  // The expected value is built from getcwd at run time, so the test holds in any starting
  // directory.
  EXPECT_EQ(platform::AbsolutePath("build/libkorvan.so"), std::string(cwd) + "/build/libkorvan.so");
}

}  // namespace
