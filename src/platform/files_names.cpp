// Calls on a file's name as a whole: deleting, moving, and asking whether
// the file is open elsewhere.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

// Holds the guard of a regular file and tells whether a package handle has
// it open. Files this process cannot read are looked at without a guard.
bool Unheld(const std::string& name, Descriptor* guard, struct stat* st) {
  if (!S_ISREG(st->st_mode)) return true;
  *guard = OpenForMarkers(name, false);
  if (!guard->valid()) return true;
  if (!TakeGuard(guard->fd)) return false;
  if (fstat(guard->fd, st) != 0) return FailWithErrno();
  return !MarkerHeld(guard->fd, Marker::kOpen) || Fail(ERROR_SHARING_VIOLATION);
}

// Renames without replacing, where the file system cannot say so itself by
// a link and an unlink (directories by a look first).
bool RenameNoReplace(const std::string& from, const std::string& to, const struct stat& st) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (S_ISDIR(st.st_mode)) {
    struct stat there {};
    if (lstat(to.c_str(), &there) != 0) return rename(from.c_str(), to.c_str()) == 0;
    errno = EEXIST;
    return false;
  }
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) == 0) return true;
  const int error = errno;
  unlink(to.c_str());
  errno = error;
  return false;
}

// Across file systems a link is made anew, a regular file copied and its
// source removed; a read-only source is refused, since it may not be removed.
bool MoveAcross(const std::string& from, const std::string& to, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    char text[PATH_MAX];
    const ssize_t length = readlink(from.c_str(), text, sizeof text - 1);
    if (length < 0) return FailWithErrno();
    text[length] = '\0';
    if (symlink(text, to.c_str()) != 0) return FailForName(to);
    if (unlink(from.c_str()) == 0) return Succeed();
    const int error = errno;
    unlink(to.c_str());
    return Fail(FileErrorOf(error));
  }
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  if (ReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  if (!CopyFile(from, to, true)) return false;
  if (DeleteFile(from)) return true;
  const APIRET error = GetLastError();
  unlink(to.c_str());
  return Fail(error);
}

}  // namespace

bool DeleteFile(const std::string& name) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0) return FailForName(name);
  Descriptor guard;
  if (!Unheld(name, &guard, &st)) return false;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode) && ReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(name.c_str()) != 0) return FailForName(name);
  return Succeed();
}

bool MoveFile(const std::string& from, const std::string& to) {
  struct stat st {}, existing {};
  if (lstat(from.c_str(), &st) != 0) return FailForName(from);
  if (lstat(to.c_str(), &existing) == 0) return Fail(ERROR_ALREADY_EXISTS);
  {
    Descriptor guard;
    if (!Unheld(from, &guard, &st)) return false;
    if (RenameNoReplace(from, to, st)) return Succeed();
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno != EXDEV) return FailForName(to);
  }
  return MoveAcross(from, to, st);
}

// Share modes bind only the package's handles; another program's open shows
// as a refused write lease. Leases are for the file's owner (or a process
// with CAP_LEASE): on other files only the package's handles are seen.
bool FileInUseElsewhere(const std::string& name) {
  Descriptor fd(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() && errno == EWOULDBLOCK) return Succeed();  // a lease holder has it
  if (!fd.valid()) return FailForName(name);
  struct stat st {};
  if (fstat(fd.fd, &st) != 0) return FailWithErrno();
  Succeed();
  if (!S_ISREG(st.st_mode)) return false;
  return MarkerHeld(fd.fd, Marker::kOpen) || WriteLeaseRefused(fd.fd);
}

bool WriteLeaseRefused(int fd) {
  // An open elsewhere while the lease is held signals this process; SIGIO,
  // the default, would end it, SIGURG is ignored unless handled.
  if (fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN || errno == EBUSY;
}

}  // namespace platform
