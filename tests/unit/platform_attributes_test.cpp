// File attributes: what the mode and the name say, the bits kept in an
// extended attribute, read-only for everyone, and file systems that cannot
// keep them.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/errno_internal.h"
#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kReadOnly = FILE_ATTRIBUTE_READONLY;
constexpr std::uint32_t kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr std::uint32_t kSystem = FILE_ATTRIBUTE_SYSTEM;
constexpr std::uint32_t kDirectory = FILE_ATTRIBUTE_DIRECTORY;
constexpr std::uint32_t kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr std::uint32_t kNormal = FILE_ATTRIBUTE_NORMAL;
constexpr std::uint32_t kTemporary = FILE_ATTRIBUTE_TEMPORARY;

// Serves as both user and group id for the children that give up root.
constexpr uid_t kNobody = 65534;

// Gives each test a fresh directory, removed afterwards. Several tests change owners, switch users
// or mount, so they need to start as root.
class Attributes : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvan-attributes-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(chmod(dir, 0755), 0);  // reachable by the unprivileged child
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup cannot end the test run.
    fs::remove_all(dir_, ignored);
  }
  std::string Make(const std::string& name, mode_t mode = 0644) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "content";
    // Set after writing, so that a file without write permission can still be filled, and set
    // explicitly so that the umask has no say.
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

// Follows symbolic links and drops the file type. If stat fails it returns 07777, a mode no test
// here expects, so a missing file shows up as a mismatch.
mode_t ModeOf(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

TEST_F(Attributes, ModeAndNameGiveTheBits) {
  Make("plain");
  Make("locked", 0444);
  Make("write-only", 0200);
  Make("others-write", 0466);  // the owner's bit is what counts
  Make(".dot");
  fs::create_directories(dir_ + "/sub/.dotdir");
  fs::create_directory_symlink(dir_ + "/sub", dir_ + "/link");
  ASSERT_EQ(chmod((dir_ + "/sub/.dotdir").c_str(), 0555), 0);
  struct Case {
    std::string name;
    std::uint32_t expected;
  };
  // NORMAL stands alone, for a file with no other bit. Hidden comes from a leading dot in the last
  // part of the name, but "." and ".." do not count, and a trailing slash is ignored. A link
  // reports what it points to.
  const std::vector<Case> cases = {
      {"plain", kNormal},
      {"locked", kReadOnly},  // even for root, who could write it
      {"write-only", kNormal},
      {"others-write", kReadOnly},
      {".dot", kHidden},
      {"sub", kDirectory},
      {"sub/.", kDirectory},
      {"sub/..", kDirectory},
      {"sub/.dotdir/", kDirectory | kHidden | kReadOnly},
      {"link", kDirectory},
      {"missing", INVALID_FILE_ATTRIBUTES},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileAttributes(dir_ + "/" + c.name), c.expected) << c.name;
  }
  EXPECT_EQ(GetFileAttributes("/"), kDirectory);
  // Asked once more so that the error read next belongs to this name and not to an earlier call.
  EXPECT_EQ(GetFileAttributes(dir_ + "/missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Attributes, KeptBitsComeBackAsSet) {
  const std::string file = Make("file");
  fs::create_directory(dir_ + "/dir");
  struct Case {
    std::string name;
    std::uint32_t set, expected;
  };
  // The rows run in order on the same two names, and each call replaces the kept bits instead of
  // adding to them. After hidden and archive, setting system and temporary leaves just these two.
  const std::vector<Case> cases = {
      {file, kHidden | kArchive, kHidden | kArchive},
      {file, kSystem | kTemporary, kSystem | kTemporary},
      {file, kNormal | kArchive, kArchive},           // NORMAL with others is ignored
      {file, kDirectory | kSystem, kSystem},          // the type is not an attribute
      {file, kNormal, kNormal},                       // clears what was kept
      {file, kArchive | kReadOnly, kArchive | kReadOnly},
      {file, kArchive, kArchive},
      {dir_ + "/dir", kDirectory | kHidden | kSystem, kDirectory | kHidden | kSystem},
      {dir_ + "/dir", kDirectory, kDirectory},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SetFileAttributes(c.name, c.set)) << std::hex << c.set;
    EXPECT_EQ(GetFileAttributes(c.name), c.expected) << std::hex << c.set;
  }
  // Other tools (and copies) see them under this name, as text.
  ASSERT_TRUE(SetFileAttributes(file, kHidden | kArchive));
  // One byte less than the buffer is read, because getxattr adds no terminating zero.
  char value[16] = {};
  ASSERT_GT(getxattr(file.c_str(), "user.korvan.attributes", value, sizeof value - 1), 0);
  // Hidden is 0x2 and archive 0x20, written together as one hexadecimal number.
  EXPECT_STREQ(value, "0x22");
}

TEST_F(Attributes, ReadOnlyClearsEveryWriteBitAndGivesBackTheOwners) {
  const std::string file = Make("file", 0666);
  ASSERT_TRUE(SetFileAttributes(file, kReadOnly));
  EXPECT_EQ(ModeOf(file), 0444u);
  ASSERT_TRUE(SetFileAttributes(file, kNormal));
  // The mode does not return to 0666: the earlier group and other write bits are not remembered,
  // and only the owner's comes back. 0750 does return whole, since the owner's was its only write
  // bit.
  EXPECT_EQ(ModeOf(file), 0644u);
  const std::string exec = Make("exec", 0750);
  ASSERT_TRUE(SetFileAttributes(exec, kReadOnly | kArchive));
  EXPECT_EQ(ModeOf(exec), 0550u);
  ASSERT_TRUE(SetFileAttributes(exec, kArchive));
  EXPECT_EQ(ModeOf(exec), 0750u);
  EXPECT_FALSE(SetFileAttributes(dir_ + "/missing", kNormal));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// As an ordinary user, who may write attributes only where the mode allows.
TEST_F(Attributes, OwnReadOnlyFileStillTakesKeptBits) {
  const std::string file = Make("mine", 0644);
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  testing_support::Child child([&] {
    // The group goes first, because after giving up root the process may no longer change it. Each
    // step has its own return value, so a failure shows which one it was.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 10;
    // Kept bits and read-only in one call, then more bits on the read-only file.
    if (!SetFileAttributes(file, kReadOnly | kHidden)) return 11;
    if (GetFileAttributes(file) != (kReadOnly | kHidden)) return 12;
    // The file is now 0444, and Linux wants write permission for a user attribute even from the
    // owner. The call therefore has to open the mode for a moment to store the new bits.
    if (!SetFileAttributes(file, kReadOnly | kSystem)) return 13;
    if (GetFileAttributes(file) != (kReadOnly | kSystem)) return 14;
    if (ModeOf(file) != 0444) return 15;  // the lent write bit is taken back
    if (!SetFileAttributes(file, kArchive)) return 16;
    return ModeOf(file) == 0644 && GetFileAttributes(file) == kArchive ? 0 : 17;
  });
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(Attributes, SomeoneElsesFileIsRefused) {
  const std::string file = Make("roots", 0644);
  // The file belongs to root, so this user may neither change its mode nor write its attributes.
  // The checks after Wait make sure that neither half of the request took effect.
  testing_support::Child child([&] {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 10;
    if (SetFileAttributes(file, kReadOnly | kHidden)) return 11;
    return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 12;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(GetFileAttributes(file), kNormal);
  EXPECT_EQ(ModeOf(file), 0644u);
}

TEST_F(Attributes, DotNameStaysHidden) {
  const std::string file = Make(".profile");
  // The dot hides the file whatever is stored, so a request without the hidden bit cannot be met
  // in full. The call returns false, yet archive is stored.
  EXPECT_FALSE(SetFileAttributes(file, kArchive));  // asks for not hidden
  EXPECT_EQ(GetFileAttributes(file), kHidden | kArchive);  // the rest was done
  EXPECT_TRUE(SetFileAttributes(file, kHidden | kSystem));
  EXPECT_EQ(GetFileAttributes(file), kHidden | kSystem);
}

TEST_F(Attributes, WhereNothingCanBeKeptTheModeIsStillSet) {
  // User attributes exist on regular files and directories only.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The system bit has nowhere to go, so the call fails, but the write bits are cleared all the
  // same: 0644 becomes 0444. A caller must not read false as "nothing changed".
  EXPECT_FALSE(SetFileAttributes(fifo, kReadOnly | kSystem));
  EXPECT_EQ(ModeOf(fifo), 0444u);
  EXPECT_EQ(GetFileAttributes(fifo), kReadOnly);
  EXPECT_TRUE(SetFileAttributes(fifo, kNormal));  // nothing to keep
  EXPECT_EQ(ModeOf(fifo), 0644u);
}

TEST_F(Attributes, FileSystemWithoutExtendedAttributes) {
  // ramfs answers ENOTSUP; mounted in a mount namespace of the child's own.
  const std::string point = dir_ + "/ramfs";
  fs::create_directory(point);
  testing_support::Child child([&] {
    if (unshare(CLONE_NEWNS) != 0) return 10;
    // Has to precede the mount below. With shared propagation the ramfs would otherwise appear in
    // the parent's namespace too. As it is, the mount goes away with the child, and TearDown finds
    // an ordinary empty directory.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
    if (mount("none", point.c_str(), "ramfs", 0, nullptr) != 0) return 12;
    const std::string file = point + "/file";
    std::ofstream(file) << "x";
    chmod(file.c_str(), 0644);
    // Fails because of the hidden bit alone. The next checks expect the read-only half to be done,
    // and reading the attributes back to work without any stored ones.
    if (SetFileAttributes(file, kReadOnly | kHidden)) return 13;
    if (GetLastError() != ERROR_NOT_SUPPORTED) return 14;
    if (ModeOf(file) != 0444 || GetFileAttributes(file) != kReadOnly) return 15;
    // With no bits to keep, the same file system is no obstacle, and the owner's write bit
    // returns.
    return SetFileAttributes(file, kNormal) && ModeOf(file) == 0644 ? 0 : 16;
  });
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace platform
