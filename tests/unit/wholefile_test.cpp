// The whole-file operations where REXX cannot reach: the reversal engine at
// every block boundary and with failing calls, the size argument's limits,
// and files held by the package's own handles.
#include "files/wholefile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Runs ReverseLines on a string in memory instead of a file, so that any block size can be tried.
// The read callback reports failure when it cannot supply all the bytes asked for, so a request
// past the end of the text fails the EXPECT_TRUE.
std::string Reversed(const std::string& text, std::size_t block) {
  std::string out;
  const files::ReadAt read = [&text](std::uint64_t offset, char* buffer, std::size_t count) {
    return text.copy(buffer, count, offset) == count;
  };
  const files::WriteOut write = [&out](std::string_view bytes) {
    out += bytes;
    return true;
  };
  EXPECT_TRUE(files::ReverseLines(text.size(), read, write, block));
  return out;
}

TEST(ReverseLines, LinesAtEveryBlockBoundary) {
  struct Case {
    std::string text, expected;
  };
  // At the small block sizes this line spans thousands of blocks, so its pieces must be joined
  // across many reads before it can be written.
  const std::string long_line(70000, 'x');
  // Every line comes out ending in CR LF, also a last line that had no ending. Only the one CR
  // directly before an LF belongs to the ending: "a\r\r\n" holds the line "a\r" and so comes back
  // unchanged, while the CR in "a\rb\n" and the final one in "a\r" are content and stay.
  const std::vector<Case> cases = {
      {"a\nb\nc\n", "c\r\nb\r\na\r\n"},
      {"a\nb\nc", "c\r\nb\r\na\r\n"},
      {"\nb\nc\n", "c\r\nb\r\n\r\n"},
      {"a\r\nbb\r\nccc\r\n", "ccc\r\nbb\r\na\r\n"},
      {"a\n\n", "\r\na\r\n"},
      {"\n", "\r\n"},
      {"\n\n\n", "\r\n\r\n\r\n"},
      {"x", "x\r\n"},
      {"", ""},
      {"a\rb\n", "a\rb\r\n"},
      {"a\r", "a\r\r\n"},
      {"a\r\r\n", "a\r\r\n"},
      {"one\r\n\r\ntwo", "two\r\n\r\none\r\n"},
      {"head\n" + long_line + "\ntail\n", "tail\r\n" + long_line + "\r\nhead\r\n"},
  };
  // With a block of 1 the CR and LF of a pair always arrive in different reads. The sizes 2, 3 and
  // 5 move the boundaries to other places in the same texts, and the last is the size the package
  // defines itself.
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, files::kReverseBlock}) {
    for (const Case& c : cases) {
      EXPECT_EQ(Reversed(c.text, block), c.expected)
          << "block " << block << ", text of " << c.text.size() << " bytes";
    }
  }
}

// The blocks are counted from the end of the file, so the odd-sized rest falls at its start. For
// 10007 bytes and blocks of 1000 the first read is at 10007 - 1000 = 9007, the tenth at 7, and the
// eleventh at 0 for the 7 bytes left. The text has no line end, so the whole of it is a single
// line.
TEST(ReverseLines, ReadsBackwardsInWholeBlocks) {
  const std::string text(10 * 1000 + 7, 'y');
  std::vector<std::uint64_t> offsets;
  const files::ReadAt read = [&](std::uint64_t offset, char* buffer, std::size_t count) {
    offsets.push_back(offset);
    return text.copy(buffer, count, offset) == count;
  };
  const files::WriteOut write = [](std::string_view) { return true; };
  ASSERT_TRUE(files::ReverseLines(text.size(), read, write, 1000));
  ASSERT_EQ(offsets.size(), 11u);
  EXPECT_EQ(offsets.front(), 9007u);
  EXPECT_EQ(offsets.back(), 0u);
}

// Each failing callback is paired with a working one, so a false result can come only from the one
// that failed.
TEST(ReverseLines, FailingCallsAbandonTheWork) {
  const std::string text = "a\nb\nc\n";
  const files::ReadAt good_read = [&](std::uint64_t offset, char* buffer, std::size_t count) {
    return text.copy(buffer, count, offset) == count;
  };
  const files::ReadAt bad_read = [](std::uint64_t, char*, std::size_t) { return false; };
  const files::WriteOut good_write = [](std::string_view) { return true; };
  const files::WriteOut bad_write = [](std::string_view) { return false; };
  EXPECT_FALSE(files::ReverseLines(text.size(), bad_read, good_write, 2));
  EXPECT_FALSE(files::ReverseLines(text.size(), good_read, bad_write, 2));
}

// Parsing skips leading blanks, takes a sign and stops at the first character that is no digit;
// "abc", with no digits at all, counts as 0. A negative value or one above 2147483647 has no
// result.
TEST(ParseFileSize, ThirtyTwoBitLimits) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> expected;
  };
  // The large values catch arithmetic that wraps: 4294967297 is 2^32 + 1 and would become 1 in 32
  // bits, and the value of twenty nines does not fit in 64 bits either. -2147483648 would fit the
  // result type but is refused as negative.
  const std::vector<Case> cases = {
      {"0", 0},
      {"10", 10},
      {"  12abc", 12},
      {"+5", 5},
      {"", 0},
      {"abc", 0},
      {"-0", 0},
      {"-1", std::nullopt},
      {"2147483646", 2147483646},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"4294967297", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-2147483648", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(files::ParseFileSize(c.text), c.expected) << "\"" << c.text << "\"";
}

// A scratch directory, current during the test.
class WholeFile : public ::testing::Test {
 protected:
  // The tests use relative names, so the scratch directory becomes the current one and the old one
  // is kept for TearDown.
  void SetUp() override {
    char pattern[] = "/tmp/korvan-wholefile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  // The handles are closed first, and the process leaves the scratch directory before it is
  // removed. The error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    for (const platform::HANDLE handle : held_) platform::CloseHandle(handle);
    fs::current_path(saved_cwd_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static void Write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  // A file that cannot be opened reads as empty, so a comparison with real content also proves
  // that the file exists.
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens the file through the package with the given share mode.
  void Hold(const std::string& name, std::uint32_t share) {
    const platform::HANDLE handle =
        platform::CreateFile(name, platform::GENERIC_READ, share, platform::OPEN_EXISTING);
    ASSERT_NE(handle, platform::INVALID_HANDLE_VALUE) << name;
    // The handle stays open until TearDown, so the file is held for the rest of the test.
    held_.push_back(handle);
  }
  std::string root_;
  fs::path saved_cwd_;
  std::vector<platform::HANDLE> held_;
};

// The four names reach the same file by the same path, another spelling, a hard link and a
// symbolic link. The hard link is a distinct path with nothing to resolve, so comparing paths
// would miss it. Appending to itself succeeds and changes nothing, while both copies report
// failure; in each case the content must survive.
TEST_F(WholeFile, AFileIsNeverAppendedOrCopiedIntoItself) {
  Write("a.txt", "alpha\n");
  fs::create_hard_link("a.txt", "hard.txt");
  fs::create_symlink("a.txt", "soft.txt");
  for (const char* other : {"a.txt", "./a.txt", "hard.txt", "soft.txt"}) {
    EXPECT_TRUE(files::AppendWholeFile("a.txt", other)) << other;
    EXPECT_FALSE(files::CopyContents("a.txt", other)) << other;
    EXPECT_FALSE(files::CopyWholeFile("a.txt", other)) << other;
    EXPECT_EQ(Read("a.txt"), "alpha\n") << other;
  }
}

TEST_F(WholeFile, AFailedCopyLeavesNoDestinationBehind) {
  Write("a.txt", "alpha");
  fs::create_directory("out");
  Hold("a.txt", 0);  // the copy cannot read it
  EXPECT_FALSE(files::CopyWholeFile("a.txt", "out/new.txt"));
  EXPECT_FALSE(fs::exists("out/new.txt"));
  Write("out/old.txt", "old");
  EXPECT_FALSE(files::CopyWholeFile("a.txt", "out/old.txt"));
  EXPECT_EQ(Read("out/old.txt"), "old") << "an existing destination stays";
}

// Any handle the package holds makes a file in use, even one that shares both reading and writing.
// A file without write permission is still free, so a lack of permission must not be taken for a
// holder. A directory gets an answer of its own.
TEST_F(WholeFile, HeldFilesAreInUse) {
  Write("free.txt", "x");
  Write("held.txt", "x");
  Write("shared.txt", "x");
  Write("readonly.txt", "x");
  chmod("readonly.txt", 0444);
  Hold("held.txt", 0);
  Hold("shared.txt", platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
  EXPECT_EQ(files::FileInUse("free.txt"), files::InUse::kFree);
  EXPECT_EQ(files::FileInUse("held.txt"), files::InUse::kInUse);
  EXPECT_EQ(files::FileInUse("shared.txt"), files::InUse::kInUse);
  EXPECT_EQ(files::FileInUse("readonly.txt"), files::InUse::kFree);
  EXPECT_EQ(files::FileInUse("."), files::InUse::kNotAFile);
}

// Sharing for reading lets others read a.txt but not delete it, so a move that copies first still
// fails at removing the source. A plain rename would replace a.txt despite the open handle; here
// both files must keep their content.
TEST_F(WholeFile, AHeldFileIsNeitherMovedNorRenamedOver) {
  Write("a.txt", "alpha");
  Write("b.txt", "beta");
  Hold("a.txt", platform::FILE_SHARE_READ);
  EXPECT_FALSE(files::MoveWholeFile("a.txt", "c.txt"));
  EXPECT_EQ(Read("a.txt"), "alpha") << "the source stays when it cannot be deleted";
  EXPECT_EQ(files::RenameFile("b.txt", "a.txt"), "");
  EXPECT_EQ(Read("a.txt"), "alpha");
  EXPECT_EQ(Read("b.txt"), "beta");
}

// The share mode of the existing handle decides: with writing shared the file is reversed in spite
// of the holder, with only reading shared the call fails and the file keeps its bytes, LF endings
// included.
TEST_F(WholeFile, ReversalOfAHeldFile) {
  Write("shared.txt", "1\n2\n");
  Write("locked.txt", "1\n2\n");
  Hold("shared.txt", platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE);
  Hold("locked.txt", platform::FILE_SHARE_READ);
  EXPECT_TRUE(files::ReverseFile("shared.txt"));
  EXPECT_EQ(Read("shared.txt"), "2\r\n1\r\n");
  EXPECT_FALSE(files::ReverseFile("locked.txt"));
  EXPECT_EQ(Read("locked.txt"), "1\n2\n");
}

}  // namespace
