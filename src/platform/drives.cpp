/*
 * Turns the kernel's mount table into the package's drives. Both public queries read
 * /proc/self/mounts afresh and keep nothing between calls; an entry is judged by the name of its
 * file system type. Where several file systems are mounted over one point, the last one in the
 * table counts, for the list of roots as for the kind of a single one. Only a mount that would
 * count as fixed is then looked up in /sys, which may turn it into a removable one.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/files.h"
#include "platform/mounts_internal.h"

namespace platform {
namespace {

// Kernel interfaces and other file systems that hold no user files.
constexpr std::string_view kPseudoTypes[] = {
    "proc",       "sysfs",      "cgroup",     "cgroup2",     "devpts",      "mqueue",
    "debugfs",    "tracefs",    "securityfs", "pstore",      "bpf",         "autofs",
    "configfs",   "fusectl",    "hugetlbfs",  "binfmt_misc", "nsfs",        "rpc_pipefs",
    "efivarfs",   "devtmpfs",   "selinuxfs",  "apparmorfs",  "smackfs",     "nfsd",
    "fuse.lxcfs", "fuse.portal", "binder",    "cpuset",      "sockfs",      "pipefs"};
constexpr std::string_view kRemoteTypes[] = {
    "nfs",  "nfs4",       "cifs",          "smb3", "smbfs", "ncpfs",      "9p",
    "afs",  "ceph",       "fuse.sshfs",    "sshfs", "fuse.glusterfs", "lustre", "fuse.rclone"};
constexpr std::string_view kRamTypes[] = {"tmpfs", "ramfs"};
constexpr std::string_view kOpticalTypes[] = {"iso9660", "udf"};

template <std::size_t N>
bool IsOneOf(const std::string_view (&types)[N], const std::string& type) {
  return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blank, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound keeps all three digits inside the field. A backslash without three octal digits
    // after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      // Skips the digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// "/mnt//" becomes "/mnt", but "/" keeps its slash, so that the root still compares equal to its
// mount point.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A table that cannot be opened reads as empty text and so gives no mounts, not an error.
std::vector<MountEntry> CurrentMounts() {
  std::ifstream file("/proc/self/mounts");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return ParseMounts(text);
}

// Where /sys marks the file system's block device, or the disk holding
// that partition, as removable.
bool OnRemovableDevice(const std::string& root) {
  struct stat st {};
  if (stat(root.c_str(), &st) != 0) return false;
  const std::string device = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                             std::to_string(minor(st.st_dev));
  // A partition's directory has no such flag of its own; ".." is taken from the directory the /sys
  // link leads to, which for a partition is its disk's. The first flag that can be read decides,
  // and a device without either counts as not removable.
  for (const char* flag : {"/removable", "/../removable"}) {
    std::ifstream file(device + flag);
    char value = 0;
    if (file.get(value)) return value == '1';
  }
  return false;
}

}  // namespace

std::vector<MountEntry> ParseMounts(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    MountEntry entry;
    // Fields are split before they are unescaped, so an escaped blank stays inside its name. The
    // options and numbers after the type are ignored, and a line with fewer than three fields is
    // skipped.
    if (!(fields >> entry.source >> entry.mount_point >> entry.type)) continue;
    entry.source = Unescape(entry.source);
    entry.mount_point = WithoutTrailingSlash(Unescape(entry.mount_point));
    entry.type = Unescape(entry.type);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

// Names must match exactly. A type in none of the lists, such as ext4, counts as fixed.
std::uint32_t DriveTypeOfFileSystem(const std::string& type) {
  if (IsOneOf(kPseudoTypes, type)) return DRIVE_NO_ROOT_DIR;
  if (IsOneOf(kRemoteTypes, type)) return DRIVE_REMOTE;
  if (IsOneOf(kRamTypes, type)) return DRIVE_RAMDISK;
  if (IsOneOf(kOpticalTypes, type)) return DRIVE_CDROM;
  return DRIVE_FIXED;
}

std::vector<std::string> DriveRoots(const std::vector<MountEntry>& mounts) {
  std::map<std::string, std::string> visible_type;  // the last mount over each point
  // Later entries overwrite earlier ones: ext4 and then proc on "/mnt" leaves proc, and "/mnt" is
  // not listed at all.
  for (const MountEntry& mount : mounts) visible_type[mount.mount_point] = mount.type;
  std::vector<std::string> roots{"/"};
  for (const MountEntry& mount : mounts) {
    if (mount.mount_point.empty() || mount.mount_point.front() != '/') continue;
    if (DriveTypeOfFileSystem(visible_type[mount.mount_point]) == DRIVE_NO_ROOT_DIR) continue;
    const std::string root = mount.mount_point == "/" ? "/" : mount.mount_point + "/";
    // A point mounted twice is listed once, at its first place in the table; "/" is there from the
    // start.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  return roots;
}

std::vector<std::string> GetLogicalDriveStrings() {
  SetLastError(NO_ERROR);
  return DriveRoots(CurrentMounts());
}

std::uint32_t GetDriveType(const std::string& root) {
  SetLastError(NO_ERROR);
  if (root.empty() || root.front() != '/') return DRIVE_NO_ROOT_DIR;
  const std::string point = WithoutTrailingSlash(root);
  std::uint32_t kind = DRIVE_NO_ROOT_DIR;
  // The loop runs on after a match, so the last mount over the point wins, as in DriveRoots.
  for (const MountEntry& mount : CurrentMounts()) {
    if (mount.mount_point == point) kind = DriveTypeOfFileSystem(mount.type);
  }
  if (kind == DRIVE_FIXED && OnRemovableDevice(point)) return DRIVE_REMOVABLE;
  return kind;
}

}  // namespace platform
