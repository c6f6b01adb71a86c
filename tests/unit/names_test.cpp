/*
 * Checks how file names are turned into absolute ones, and how a trailing plus is split off a
 * name. The resolving tests run on real files: a fixture builds a scratch tree, makes its work
 * directory current and points PATH at its bin directory, then puts both back. Since the current
 * directory and PATH belong to the whole process, these tests cannot share a process with others
 * running at the same time. An empty result stands for a name that could not be resolved. The
 * splitting test needs no files.
 */
#include "files/names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using files::ResolveFileName;
using files::ResolveMode;
using files::Search;

// Creates the file or replaces its content. The stream is a temporary, so the file is flushed and
// closed when the statement ends.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch directory made current for the test, and a directory on $PATH.
class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/names-test.XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "work" / "sub");
    fs::create_directories(root_ / "bin");
    // Must be read before the next line changes it, as TearDown returns here.
    saved_cwd_ = fs::current_path();
    fs::current_path(root_ / "work");
    const char* path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv need not survive the setenv below.
    saved_path_ = path == nullptr ? "" : path;
    // PATH holds this one directory, so no program of the machine can be found by chance.
    setenv("PATH", (root_ / "bin").c_str(), 1);
    WriteFile(root_ / "work" / "a.txt", "alpha");
    // Written without an execute bit, so the search tests expect a plain file on PATH to be found.
    WriteFile(root_ / "bin" / "tool", "#!/bin/sh\n");
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    // Leaves the scratch tree before it is deleted, so that the process is not left in a removed
    // directory.
    fs::current_path(saved_cwd_);
    fs::remove_all(root_);
  }
  std::string Work() const { return (root_ / "work").string(); }

  fs::path root_;
  fs::path saved_cwd_;
  std::string saved_path_;
};

TEST_F(NamesTest, ExistingNamesInEveryReadingMode) {
  const std::string work = Work();
  struct Case {
    std::string name;
    ResolveMode mode;
    std::string expected;
  } cases[] = {
      {"a.txt", ResolveMode::kExisting, work + "/a.txt"},
      {"a.txt", ResolveMode::kDirectoryPart, work + "/"},
      {"a.txt", ResolveMode::kFilePart, "a.txt"},
      {work + "/a.txt", ResolveMode::kExisting, work + "/a.txt"},
      // No normalisation: the name stays as written.
      {"./sub/../a.txt", ResolveMode::kExisting, work + "/./sub/../a.txt"},
      {"sub/../a.txt", ResolveMode::kDirectoryPart, work + "/sub/../"},
      // A pattern that matches is returned as written, not expanded.
      {"*.txt", ResolveMode::kExisting, work + "/*.txt"},
      // One trailing "/" is ignored when finding the file part.
      {"sub/", ResolveMode::kFilePart, "sub/"},
      {"sub/", ResolveMode::kDirectoryPart, work + "/"},
      {"/", ResolveMode::kExisting, "/"},
      {"/", ResolveMode::kDirectoryPart, "/"},
      {"/", ResolveMode::kFilePart, ""},
      // A colon is an ordinary character, not a drive.
      {"D:", ResolveMode::kExisting, ""},
      {"missing.txt", ResolveMode::kExisting, ""},
      {"", ResolveMode::kExisting, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveFileName(c.name, c.mode), c.expected)
        << "name \"" << c.name << "\" mode " << static_cast<int>(c.mode);
  }
}

// Without the third argument PATH is not searched, so the same name that resolved to bin/tool
// gives an empty result.
TEST_F(NamesTest, PathIsSearchedOnlyWhenAllowed) {
  const std::string tool = (root_ / "bin" / "tool").string();
  EXPECT_EQ(ResolveFileName("tool", ResolveMode::kExisting, Search::kAlsoPath), tool);
  EXPECT_EQ(ResolveFileName("tool", ResolveMode::kFilePart, Search::kAlsoPath), "tool");
  EXPECT_EQ(ResolveFileName("tool", ResolveMode::kDirectoryPart, Search::kAlsoPath),
            (root_ / "bin").string() + "/");
  EXPECT_EQ(ResolveFileName("tool", ResolveMode::kExisting), "");
  // The current directory comes first.
  WriteFile(root_ / "work" / "tool", "local");
  EXPECT_EQ(ResolveFileName("tool", ResolveMode::kExisting, Search::kAlsoPath), Work() + "/tool");
}

TEST_F(NamesTest, WritingModeCreatesMissingFilesAndKeepsExistingOnes) {
  EXPECT_EQ(ResolveFileName("new.txt", ResolveMode::kForWriting), Work() + "/new.txt");
  EXPECT_TRUE(fs::is_regular_file(root_ / "work" / "new.txt"));
  EXPECT_EQ(fs::file_size(root_ / "work" / "new.txt"), 0u);

  // An existing file must not be truncated by the writing mode, which the content check below
  // proves.
  EXPECT_EQ(ResolveFileName("a.txt", ResolveMode::kForWriting), Work() + "/a.txt");
  EXPECT_EQ(ReadFile(root_ / "work" / "a.txt"), "alpha");

  // Never searched: a name along $PATH is created here.
  EXPECT_EQ(ResolveFileName("tool", ResolveMode::kForWriting, Search::kAlsoPath),
            Work() + "/tool");
  EXPECT_EQ(ReadFile(root_ / "bin" / "tool"), "#!/bin/sh\n");

  // Missing directories are not created, and a name that is itself a directory cannot be written,
  // so both give an empty result.
  EXPECT_EQ(ResolveFileName("nodir/x.txt", ResolveMode::kForWriting), "");
  EXPECT_EQ(ResolveFileName("sub", ResolveMode::kForWriting), "");
}

TEST_F(NamesTest, WritingNameIsTheWritingModesNameWithoutCreatingIt) {
  EXPECT_EQ(files::WritingName("later.txt"), Work() + "/later.txt");
  EXPECT_FALSE(fs::exists(root_ / "work" / "later.txt"));
  EXPECT_EQ(files::WritingName("/abs/x"), "/abs/x");
  EXPECT_EQ(files::WritingName(""), "");
  // The name has 1101 characters, more than the limit. Here it gives an empty result, whereas the
  // existing mode cuts its argument.
  EXPECT_EQ(files::WritingName("/" + std::string(1100, 'x')).size(), 0u) << "never cut";
}

// An absolute name of exactly `length` characters naming a file.
std::string NameOfLength(const fs::path& base, std::size_t length) {
  std::string name = base.string();
  // Each round adds a directory of 200 characters, slash included, and stops once the rest fits in
  // one file name. From a base of 22 characters to 1023, four rounds reach 822, and the last part
  // is a slash and 200 letters. No part comes near the usual limit of 255 bytes.
  while (name.size() + 1 + 200 < length) {
    name += "/" + std::string(199, 'd');
    fs::create_directory(name);
  }
  name += "/" + std::string(length - name.size() - 1, 'f');
  WriteFile(name, "x");
  return name;
}

TEST_F(NamesTest, NamesAreCutAtTheLimit) {
  const std::string at_limit = NameOfLength(root_, files::kNameLimit);
  EXPECT_EQ(ResolveFileName(at_limit, ResolveMode::kExisting), at_limit);
  // The argument is cut to its first 1023 characters, which name the file.
  EXPECT_EQ(ResolveFileName(at_limit + "zz", ResolveMode::kExisting), at_limit);
  const std::string below = at_limit.substr(0, at_limit.size() - 1);
  // A second file beside the first, one letter shorter. Its name must come back whole and not be
  // taken for the longer one.
  WriteFile(below, "y");
  EXPECT_EQ(ResolveFileName(below, ResolveMode::kExisting), below);
}

TEST(SplitAppendMarker, OnlyATrailingPlusAsksForAppend) {
  struct Case {
    std::string name;
    bool append;
    std::string rest;
  } cases[] = {
      {"out.txt+", true, "out.txt"},
      {"out.txt +  ", true, "out.txt"},
      {"out.txt  ", false, "out.txt"},
      {"/home/u/c++/list.txt", false, "/home/u/c++/list.txt"},
      {"/home/u/c++/list.txt+", true, "/home/u/c++/list.txt"},
      {"a+b", false, "a+b"},
      {"+", true, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // A copy, because SplitAppendMarker shortens its argument in place. For "out.txt +  " the
    // blanks at the end go first, then the plus, then the blank before it. A plus elsewhere in the
    // name stays.
    std::string name = c.name;
    EXPECT_EQ(files::SplitAppendMarker(name), c.append) << "\"" << c.name << "\"";
    EXPECT_EQ(name, c.rest) << "\"" << c.name << "\"";
  }
}

}  // namespace
