// The directory test and creation shared by the file functions, and the XDG
// user directories behind getdesktopdir.
#include "dirs/directories.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env_guard.h"

#include "platform/xdg.h"

namespace {

namespace fs = std::filesystem;

using testing_support::EnvGuard;

// A scratch directory, current during the test.
class Directories : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
  // and root_ is set only afterwards. The old current directory has to be read before it is
  // changed.
  void SetUp() override {
    char pattern[] = "/tmp/korvan-dirs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // Leave the scratch directory before deleting it, or the process would stand in a removed
    // directory and relative names would fail in later tests.
    fs::current_path(saved_cwd_);
    // The error_code overload reports a failed removal here instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string root_;
  fs::path saved_cwd_;
};

TEST_F(Directories, IsDirectoryCases) {
  fs::create_directories("d/e");
  // This directory really exists, yet the table expects false for it: a name with a wildcard
  // character is not accepted as a directory.
  fs::create_directory("star*");
  std::ofstream("file") << "x";
  fs::create_directory_symlink("d", "link");
  struct Case {
    std::string path;
    bool expected;
  };
  // Trailing slashes are tolerated after a directory but do not turn a file into one. The "D" case
  // relies on a file system that tells it from "d".
  const std::vector<Case> cases = {
      {"/", true},       {"///", true},     {"d", true},         {"d/", true},
      {"d//", true},     {"d/e", true},     {root_ + "/d", true}, {"link", true},
      {".", true},       {"file", false},   {"file/", false},    {"missing", false},
      {"", false},       {"star*", false},  {"d?", false},       {"D", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dirs::IsDirectory(c.path), c.expected) << "IsDirectory(\"" << c.path << "\")";
}

TEST_F(Directories, RelativeNamesNeedACurrentDirectory) {
  fs::create_directory("gone");
  fs::current_path("gone");
  // The directory is removed while the process stands in it, so the path must be absolute. From
  // then on "." names nothing that can be found, while absolute names still resolve.
  fs::remove(root_ + "/gone");
  EXPECT_FALSE(dirs::IsDirectory("."));
  EXPECT_TRUE(dirs::IsDirectory("/"));
  EXPECT_TRUE(dirs::IsDirectory(root_));
}

TEST_F(Directories, MakeDirectoryPathCreatesMissingParents) {
  fs::create_directory("a");
  // The result tells whether the first attempt succeeded, not whether the directory exists
  // afterwards. Here a/b is missing, so the call answers false although a/b/c is there in the end;
  // "single" needs no parent and answers true.
  EXPECT_FALSE(dirs::MakeDirectoryPath("a/b/c")) << "the first attempt fails";
  EXPECT_TRUE(fs::is_directory("a/b/c"));
  EXPECT_FALSE(dirs::MakeDirectoryPath(root_ + "/x/y/"));
  EXPECT_TRUE(fs::is_directory("x/y"));
  EXPECT_TRUE(dirs::MakeDirectoryPath("a/b/c")) << "an existing directory";
  EXPECT_TRUE(dirs::MakeDirectoryPath("single"));
  EXPECT_TRUE(fs::is_directory("single"));
}

TEST_F(Directories, MakeDirectoryPathStopsAtAFile) {
  std::ofstream("file") << "x";
  // A regular file in the place of a parent must neither be replaced nor removed to make room for
  // the directory.
  EXPECT_FALSE(dirs::MakeDirectoryPath("file/sub"));
  EXPECT_TRUE(fs::is_regular_file("file"));
  EXPECT_FALSE(dirs::MakeDirectoryPath(""));
}

TEST(UserDirectories, LinesOfUserDirsDirs) {
  struct Case {
    std::string text;
    std::string name;
    std::optional<std::string> expected;
  };
  // The name matches in any case, the last of several lines for it wins, and a backslash makes the
  // next character literal. The value must be quoted and start with $HOME or a slash: "Desktop"
  // alone yields nothing.
  const std::vector<Case> cases = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "DESKTOP", "/home/u/Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "desktop", "/home/u/Desktop"},
      {"  XDG_MUSIC_DIR = \"/srv/music\"\n", "MUSIC", "/srv/music"},
      {"XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n", "DESKTOP", "/home/u/B"},
      {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\\\"\n", "DESKTOP", "/home/u/My \"Desk\\"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", "DESKTOP", "/home/u"},
      {"XDG_DESKTOP_DIR=\"Desktop\"\n", "DESKTOP", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/Desktop\n", "DESKTOP", std::nullopt},
      {"# XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "DESKTOP", std::nullopt},
      {"XDG_DESKTOP_DIRS=\"$HOME/Desktop\"\n", "DESKTOP", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "DESKTOP", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\nXDG_DOWNLOAD_DIR=\"/dl\"\r\n", "DOWNLOAD", "/dl"},
      {"", "DESKTOP", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::FindUserDirectory(c.text, c.name, "/home/u"), c.expected)
        << c.name << " in: " << c.text;
  // With the root as home, $HOME/D must become /D and not //D.
  EXPECT_EQ(platform::FindUserDirectory("XDG_DESKTOP_DIR=\"$HOME/D\"", "DESKTOP", "/"), "/D");
}

TEST_F(Directories, UserDirectoryFromTheConfigurationFile) {
  fs::create_directories("home/.config");
  fs::create_directories("conf");
  std::ofstream("home/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n";
  std::ofstream("conf/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pics\"\n";
  // HOME serves twice: it leads to the default .config directory, and it replaces $HOME in the
  // values, even when the file itself lies elsewhere, as in the Pics case.
  const EnvGuard home("HOME", root_ + "/home");
  {
    const EnvGuard config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(platform::GetUserDirectory("DESKTOP"), root_ + "/home/Desk");
    // The file is found but has no line for MUSIC, which gives an empty string.
    EXPECT_EQ(platform::GetUserDirectory("MUSIC"), "");
  }
  {
    // The directory conf does exist below the current one and has no DESKTOP line, so following
    // the relative value would give an empty string instead of Desk.
    const EnvGuard config("XDG_CONFIG_HOME", "conf");  // relative: ignored
    EXPECT_EQ(platform::GetUserDirectory("DESKTOP"), root_ + "/home/Desk");
  }
  const EnvGuard config("XDG_CONFIG_HOME", root_ + "/conf");
  EXPECT_EQ(platform::GetUserDirectory("PICTURES"), root_ + "/home/Pics");
  EXPECT_EQ(platform::GetUserDirectory("DESKTOP"), "") << "no fallback when the file exists";
}

TEST_F(Directories, DesktopFallsBackOnlyWithoutTheFile) {
  const EnvGuard home("HOME", root_);
  // No such directory exists, so there is no file to read. Only DESKTOP then has a default below
  // HOME; DOCUMENTS stays empty.
  const EnvGuard config("XDG_CONFIG_HOME", root_ + "/none");
  EXPECT_EQ(platform::GetUserDirectory("DESKTOP"), root_ + "/Desktop");
  EXPECT_EQ(platform::GetUserDirectory("DOCUMENTS"), "");
}

}  // namespace
