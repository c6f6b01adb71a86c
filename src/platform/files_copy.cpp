// CopyFile: the destination gets the source's content, mode bits, user
// attributes and write time, completely or not at all. WriteWholeFile: a
// file made or replaced whole from what a fill writes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

constexpr std::size_t kCopyBlock = 128 * 1024;

// Reads to the end, whatever size the source reports (files in /proc say 0).
bool CopyContent(int from, HANDLE out) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailWithErrno();
    if (got == 0) return true;
    std::uint32_t written = 0;
    if (!WriteFile(out, block.data(), static_cast<std::uint32_t>(got), &written)) return false;
  }
}

}  // namespace

bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) {
  const HANDLE in = CreateFile(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING);
  if (in == INVALID_HANDLE_VALUE) return false;
  // Held for the share mode while the copy runs, out of the table's sight.
  const OpenFilePtr source = RemoveOpenFile(in);
  const int fd = source->file.fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return FailWithErrno();
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  std::string target;
  if (!FollowLinks(to, &target)) return false;
  const std::function<bool(HANDLE)> fill = [fd](HANDLE out) {
    return lseek(fd, 0, SEEK_SET) == 0 && CopyContent(fd, out);
  };
  const Replacement how{fill, true, static_cast<int>(st.st_mode & 0777), fd};
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0) {
    if (SameFile(existing, st)) return Fail(ERROR_SHARING_VIOLATION);
    if (fail_if_exists) return Fail(ERROR_FILE_EXISTS);
    return ReplaceFile(target, how);
  }
  if (errno != ENOENT) return FailForName(target);
  if (CreateWhole(target, how)) return true;
  return !fail_if_exists && GetLastError() == ERROR_FILE_EXISTS && ReplaceFile(target, how);
}

bool WriteWholeFile(const std::string& name, const std::function<bool(HANDLE out)>& fill) {
  std::string path;
  if (!FollowLinks(name, &path)) return false;
  const Replacement how{fill};
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return ReplaceFile(path, how);
  if (errno != ENOENT) return FailForName(path);
  if (CreateWhole(path, how)) return true;
  return GetLastError() == ERROR_FILE_EXISTS && ReplaceFile(path, how);
}

}  // namespace platform
