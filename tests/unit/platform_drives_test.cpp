// Drives: the mount points of real file systems, from a given mount table
// and from this system's own.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/files.h"
#include "platform/mounts_internal.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Feeds mount tables as plain text to ParseMounts and DriveRoots and compares the roots that come
// out, then sets GetLogicalDriveStrings and GetDriveType against the running system. The table
// tests all go through this helper, so they need no mounts and do not depend on the machine. The
// last two tests do: one walks the system's real mounts, the other adds a tmpfs in a child's own
// mount namespace, which takes the right to unshare and mount.
std::vector<std::string> RootsOf(const std::string& table) {
  return DriveRoots(ParseMounts(table));
}

TEST(Drives, RealFileSystemsWithTheRootFirst) {
  const std::string table =
      "proc /proc proc rw,nosuid 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /run tmpfs rw,mode=755 0 0\n"
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "devpts /dev/pts devpts rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"          // mounted twice, listed once
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "systemd-1 /mnt/auto autofs rw 0 0\n"
      "/dev/sr0 /media/cd iso9660 ro 0 0\n";
  // Roots keep the table's order except that / moves to the front, here from the fourth line. Each
  // gets a closing slash; proc, sysfs, devpts, cgroup2 and autofs lines give no drive.
  EXPECT_EQ(RootsOf(table), (std::vector<std::string>{"/", "/run/", "/dev/shm/", "/mnt/nfs/",
                                                      "/media/cd/"}));
}

TEST(Drives, EscapedMountPointsAreDecoded) {
  const std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
      "/dev/sdc1 /media/tab\\011and\\012newline ext4 rw 0 0\n"
      "/dev/sdd1 /media/back\\134slash ext4 rw 0 0\n"
      "/dev/sde1 /media/not\\08octal ext4 rw 0 0\n";
  // Three octal digits after a backslash stand for one byte: 040 is a blank, 134 the backslash
  // itself. In 08o the 8 is no octal digit, so the text stays as written.
  EXPECT_EQ(RootsOf(table), (std::vector<std::string>{"/", "/media/My Disk/",
                                                      "/media/tab\tand\nnewline/",
                                                      "/media/back\\slash/",
                                                      "/media/not\\08octal/"}));
}

TEST(Drives, LastMountOverAPointDecides) {
  const std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sdb1 /data ext4 rw 0 0\n"
      "proc /data proc rw 0 0\n"   // hides the disk
      "proc /scratch proc rw 0 0\n"
      "tmpfs /scratch tmpfs rw 0 0\n";
  // Dropping the proc lines before settling which mount is last would wrongly list /data, whose
  // disk can no longer be reached.
  EXPECT_EQ(RootsOf(table), (std::vector<std::string>{"/", "/scratch/"}));
}

TEST(Drives, AnyNumberOfDrives) {
  std::string table = "/dev/sda1 / ext4 rw 0 0\n";
  for (int i = 0; i < 3000; ++i) {
    table += "tmpfs /mnt/many/" + std::to_string(i) + " tmpfs rw 0 0\n";
  }
  const std::vector<std::string> roots = RootsOf(table);
  // 3000 tmpfs lines and the root. Sorting by name would put 999 last, so the check on 2999 also
  // pins the table's order.
  ASSERT_EQ(roots.size(), 3001u);
  EXPECT_EQ(roots.back(), "/mnt/many/2999/");
  // The root is the first drive even where the table does not list it.
  EXPECT_EQ(RootsOf("tmpfs /run tmpfs rw 0 0\nbroken line\n"),
            (std::vector<std::string>{"/", "/run/"}));
}

TEST(Drives, KindOfEachFileSystem) {
  struct Case {
    const char* type;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"ext4", DRIVE_FIXED},        {"xfs", DRIVE_FIXED},         {"overlay", DRIVE_FIXED},
      {"nfs", DRIVE_REMOTE},        {"nfs4", DRIVE_REMOTE},       {"cifs", DRIVE_REMOTE},
      {"smb3", DRIVE_REMOTE},       {"fuse.sshfs", DRIVE_REMOTE}, {"9p", DRIVE_REMOTE},
      {"tmpfs", DRIVE_RAMDISK},     {"ramfs", DRIVE_RAMDISK},     {"iso9660", DRIVE_CDROM},
      {"udf", DRIVE_CDROM},         {"proc", DRIVE_NO_ROOT_DIR},  {"cgroup2", DRIVE_NO_ROOT_DIR},
      {"devpts", DRIVE_NO_ROOT_DIR}, {"binfmt_misc", DRIVE_NO_ROOT_DIR},
  };
  for (const Case& c : cases) EXPECT_EQ(DriveTypeOfFileSystem(c.type), c.expected) << c.type;
}

TEST(Drives, ThisSystemsDrives) {
  const std::vector<std::string> roots = GetLogicalDriveStrings();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.front(), "/");
  for (const std::string& root : roots) {
    EXPECT_EQ(root.back(), '/') << root;
    EXPECT_NE(root, "/proc/");
    EXPECT_NE(root, "/sys/");
    EXPECT_EQ(std::count(roots.begin(), roots.end(), root), 1) << root;
    // Ties the two calls together: whatever the list names must also have a drive type.
    EXPECT_NE(GetDriveType(root), DRIVE_NO_ROOT_DIR) << root;
  }
  EXPECT_EQ(GetDriveType("/proc/"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveType("/proc/self/"), DRIVE_NO_ROOT_DIR);  // not a mount point
  EXPECT_EQ(GetDriveType(""), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveType("relative/"), DRIVE_NO_ROOT_DIR);
}

// A mount of our own, with a blank in its name, in a mount namespace that
// ends with the child.
TEST(Drives, NewMountIsADriveOfItsKind) {
  char dir[] = "/tmp/korvan-drives-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string point = std::string(dir) + "/ram disk";
  fs::create_directory(point);
  testing_support::Child child([&] {
    if (unshare(CLONE_NEWNS) != 0) return 10;
    // The new namespace inherits the old one's propagation. With a shared root the tmpfs would
    // spread to the whole system, so this comes before the mount.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
    if (mount("none", point.c_str(), "tmpfs", 0, nullptr) != 0) return 12;
    const std::vector<std::string> roots = GetLogicalDriveStrings();
    // The kernel writes the blank in the mount table as an octal escape, so the name is found only
    // if it was decoded.
    if (std::find(roots.begin(), roots.end(), point + "/") == roots.end()) return 13;
    if (GetDriveType(point + "/") != DRIVE_RAMDISK) return 14;
    if (GetDriveType(point) != DRIVE_RAMDISK) return 15;
    return GetDriveType(std::string(dir) + "/") == DRIVE_NO_ROOT_DIR ? 0 : 16;
  });
  // Codes 10 to 12 mean that the mount could not be set up, 13 to 16 name the check that failed.
  EXPECT_EQ(child.Wait(), 0);
  // The tmpfs went away with the child's namespace, so only an empty directory is left under dir.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
