#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/attributes_internal.h"
#include "platform/errno_internal.h"
#include "platform/files.h"

namespace platform {
namespace {

// The bits Linux has no place for live in this extended attribute, as
// text: "0x" and the hexadecimal value ("0x22" is hidden and archive).
constexpr const char* kAttributeName = "user.korvan.attributes";
constexpr std::uint32_t kKeptBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

std::uint32_t ReadKeptBits(const std::string& name) {
  char value[32] = {};
  const ssize_t length = getxattr(name.c_str(), kAttributeName, value, sizeof value - 1);
  if (length <= 0) return 0;
  return static_cast<std::uint32_t>(std::strtoul(value, nullptr, 16)) & kKeptBits;
}

// 0 or the errno of the failed write; no bits at all means no attribute.
int StoreKeptBits(const std::string& name, std::uint32_t bits) {
  if (bits == 0) {
    const int rc = removexattr(name.c_str(), kAttributeName);
    return rc == 0 || errno == ENODATA ? 0 : errno;
  }
  char value[32];
  const int length = std::snprintf(value, sizeof value, "0x%X", bits);
  return setxattr(name.c_str(), kAttributeName, value, static_cast<std::size_t>(length), 0) == 0
             ? 0
             : errno;
}

APIRET WriteKeptBits(const std::string& name, const struct stat& st, std::uint32_t bits) {
  if (ReadKeptBits(name) == bits) return NO_ERROR;
  int rc = StoreKeptBits(name, bits);
  // Writing an attribute needs write permission; on the caller's own
  // read-only file it is lent for this write only.
  const mode_t mode = st.st_mode & 07777;
  if ((rc == EACCES || rc == EPERM) && (mode & S_IWUSR) == 0 && st.st_uid == geteuid() &&
      chmod(name.c_str(), mode | S_IWUSR) == 0) {
    rc = StoreKeptBits(name, bits);
    chmod(name.c_str(), mode);
  }
  return FileErrorOf(rc);
}

APIRET ApplyReadOnly(const std::string& name, mode_t mode, bool read_only) {
  const mode_t now = mode & 07777;
  const mode_t wanted = read_only ? now & ~mode_t{0222} : now | S_IWUSR;
  if (wanted == now) return NO_ERROR;
  return chmod(name.c_str(), wanted) == 0 ? NO_ERROR : FileErrorOf(errno);
}

// A last component beginning with "." is hidden; "." and ".." are not.
bool IsDotName(const std::string& name) {
  const std::size_t end = name.find_last_not_of('/');
  if (end == std::string::npos) return false;
  const std::size_t start = name.rfind('/', end) + 1;  // npos + 1 is 0
  const std::string last = name.substr(start, end + 1 - start);
  return last.size() > 1 && last[0] == '.' && last != "..";
}

}  // namespace

std::uint32_t AttributesOf(const std::string& name, mode_t mode) {
  std::uint32_t bits = ReadKeptBits(name);
  if (S_ISDIR(mode)) bits |= FILE_ATTRIBUTE_DIRECTORY;
  if ((mode & S_IWUSR) == 0) bits |= FILE_ATTRIBUTE_READONLY;
  if (IsDotName(name)) bits |= FILE_ATTRIBUTE_HIDDEN;
  return bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
}

std::uint32_t GetFileAttributes(const std::string& name) {
  struct stat st {};
  // A dangling symbolic link still exists as a name.
  if (stat(name.c_str(), &st) != 0 && lstat(name.c_str(), &st) != 0) {
    SetLastError(FileErrorOf(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  SetLastError(NO_ERROR);
  return AttributesOf(name, st.st_mode);
}

// The kept bits go first: once the write bits are gone, only the owner's
// lent write bit would let them be written.
bool SetFileAttributes(const std::string& name, std::uint32_t attributes) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return FailWithErrno();
  APIRET error = WriteKeptBits(name, st, attributes & kKeptBits);
  const APIRET mode_error =
      ApplyReadOnly(name, st.st_mode, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
  if (error == NO_ERROR) error = mode_error;
  if (error == NO_ERROR && IsDotName(name) && (attributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
    error = ERROR_ACCESS_DENIED;  // the name itself keeps it hidden
  }
  SetLastError(error);
  return error == NO_ERROR;
}

}  // namespace platform
