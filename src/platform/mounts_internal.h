#pragma once
// The mount table as the drive calls see it, parsed from the text of
// /proc/self/mounts so that tests can hand it any table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountEntry {
  std::string source;
  std::string mount_point;  // octal escapes decoded, no trailing "/"
  std::string type;
};

std::vector<MountEntry> ParseMounts(std::string_view text);
// The roots of the real file systems, each with a trailing "/", "/" first,
// each mount point once (the last mount over a point is the one seen).
std::vector<std::string> DriveRoots(const std::vector<MountEntry>& mounts);
// DRIVE_REMOTE, DRIVE_RAMDISK, DRIVE_CDROM or DRIVE_FIXED for a real file
// system type, DRIVE_NO_ROOT_DIR for proc, sysfs and the like.
std::uint32_t DriveTypeOfFileSystem(const std::string& type);

}  // namespace platform
