// Share modes between package handles in every process, kept as
// open-file-description locks on the file itself.
//
// The locks sit at the very end of the offset range, where no data is, and
// are all shared (read) locks: a write lock needs a descriptor open for
// writing, which a reading handle may not have. The guard is therefore not
// an exclusive lock but a claim: an open takes its guard lock and then looks
// whether anybody else holds one; if so it lets go and tries again a moment
// later. Of two opens that race, at most one goes on, and a real conflict
// still fails at once.
//
// The edit lock is the one exclusive lock, on a byte of its own beside the
// markers, taken through a descriptor open for writing. Another program's
// lock over that byte (a classic lock over the whole file) is never waited
// for: the edit then goes on unlocked, and the guard refuses it as it does
// every open of a file locked so.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

constexpr off_t kMarkerBase = std::numeric_limits<off_t>::max() - 15;
constexpr long kGuardPatienceNs = 5'000'000'000L;  // then the file counts as busy
constexpr off_t kEditByte = kMarkerBase + static_cast<off_t>(Marker::kDenyWrite) + 1;
constexpr int kEditAttempts = 64;  // replacements met while waiting, then unlocked

// The edit locks this thread holds, so that an edit inside an edit of the
// same file neither waits for itself nor lets go early.
struct HeldEdit {
  dev_t device;
  ino_t inode;
  int fd;
};
thread_local std::vector<HeldEdit> held_edits;

// 0 or the errno of the lock call; EAGAIN means another holder conflicts.
int Lock(int fd, Marker marker, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + static_cast<off_t>(marker);
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// The lock another holder has on the marker; l_type F_UNLCK when none.
struct flock Holder(int fd, Marker marker) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + static_cast<off_t>(marker);
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) lock.l_type = F_UNLCK;
  return lock;
}

long long NowNs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// A short random pause, longer as the tries go on, so two claimants part.
void Pause(int tries) {
  thread_local std::uint64_t state = 0;
  if (state == 0) state = static_cast<std::uint64_t>(NowNs()) ^ (std::uint64_t(getpid()) << 32) ^ 1;
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  const long ceiling = 100'000L << (tries < 5 ? tries : 5);  // 0.1 ms to 3.2 ms
  timespec pause {0, static_cast<long>(state % static_cast<std::uint64_t>(ceiling)) + 20'000L};
  nanosleep(&pause, nullptr);
}

bool Conflicts(int fd, const ShareRequest& request) {
  return (request.read && MarkerHeld(fd, Marker::kDenyRead)) ||
         (request.write && MarkerHeld(fd, Marker::kDenyWrite)) ||
         (!request.share_read && MarkerHeld(fd, Marker::kRead)) ||
         (!request.share_write && MarkerHeld(fd, Marker::kWrite));
}

struct flock EditRange(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kEditByte;
  lock.l_len = 1;
  return lock;
}

// Waits for another edit of the package (a lock on exactly the edit byte),
// never for anything else.
bool TakeEditByte(int fd) {
  for (int tries = 0; tries < kEditAttempts; ++tries) {
    struct flock lock = EditRange(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    struct flock other = EditRange(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &other) != 0) return false;
    if (other.l_type == F_UNLCK) continue;
    if (other.l_start != kEditByte || other.l_len != 1 || other.l_pid > 0) return false;
    lock = EditRange(F_WRLCK);
    int waited = 0;
    while ((waited = fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {}
    if (waited == 0) return true;
  }
  return false;
}

// Open for writing, as an exclusive lock needs; a lease being broken is
// waited for as any open would.
Descriptor OpenForEdit(const std::string& name) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(name.c_str(), flags);
  if (fd < 0 && errno == EWOULDBLOCK) fd = open(name.c_str(), flags & ~O_NONBLOCK);
  return Descriptor(fd);
}

}  // namespace

int HeldEditLock(const struct stat& st) {
  for (const HeldEdit& held : held_edits) {
    if (held.device == st.st_dev && held.inode == st.st_ino) return held.fd;
  }
  return -1;
}

EditLock::EditLock(EditLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

EditLock& EditLock::operator=(EditLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

EditLock::~EditLock() { Release(); }

void EditLock::Release() {
  if (fd_ < 0) return;
  std::erase_if(held_edits, [this](const HeldEdit& held) { return held.fd == fd_; });
  close(fd_);
  fd_ = -1;
}

// After the wait the name may lead to a new file (the holder renamed its
// copy over the one locked): the lock is then taken again on the new one.
EditLock LockForEdit(const std::string& name) {
  const APIRET kept_error = GetLastError();
  EditLock lock;
  for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
    struct stat named {}, locked {};
    if (stat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || HeldEditLock(named) >= 0) {
      break;
    }
    Descriptor fd = OpenForEdit(name);
    if (!fd.valid() || fstat(fd.fd, &locked) != 0 || !S_ISREG(locked.st_mode) ||
        !TakeEditByte(fd.fd)) {
      break;
    }
    if (stat(name.c_str(), &named) == 0 && SameFile(named, locked)) {
      held_edits.push_back({locked.st_dev, locked.st_ino, fd.fd});
      lock.fd_ = fd.fd;
      fd.fd = -1;
      break;
    }
  }
  SetLastError(kept_error);
  return lock;
}

bool MarkerHeld(int fd, Marker marker) { return Holder(fd, marker).l_type != F_UNLCK; }

bool TakeGuard(int fd) {
  const long long deadline = NowNs() + kGuardPatienceNs;
  for (int tries = 0;; ++tries) {
    const int error = Lock(fd, Marker::kGuard, F_RDLCK);
    if (error != 0 && error != EAGAIN) return true;  // no locks here: nothing to guard
    const struct flock other = Holder(fd, Marker::kGuard);
    if (error == 0 && other.l_type == F_UNLCK) return true;
    // A process-owned lock is another program's lock over the whole file.
    if (other.l_type != F_UNLCK && other.l_pid > 0) break;
    Lock(fd, Marker::kGuard, F_UNLCK);
    if (NowNs() > deadline) break;
    Pause(tries);
  }
  Lock(fd, Marker::kGuard, F_UNLCK);
  return Fail(ERROR_SHARING_VIOLATION);
}

void ReleaseGuard(int fd) { Lock(fd, Marker::kGuard, F_UNLCK); }

bool TakeShareMarkers(int fd, const ShareRequest& request) {
  if (Conflicts(fd, request)) return Fail(ERROR_SHARING_VIOLATION);
  const bool wanted[] = {true, request.read, request.write, !request.share_read,
                         !request.share_write};
  constexpr int kCount = 5;
  // Adjacent markers go in one lock call.
  for (int first = 0; first < kCount;) {
    if (!wanted[first]) {
      ++first;
      continue;
    }
    int end = first;
    while (end < kCount && wanted[end]) ++end;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkerBase + static_cast<off_t>(Marker::kOpen) + first;
    lock.l_len = end - first;
    // Only another program's lock over the whole file refuses one.
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0 && errno == EAGAIN) {
      return Fail(ERROR_SHARING_VIOLATION);
    }
    first = end;
  }
  return true;
}

Descriptor OpenForMarkers(const std::string& name, bool follow) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  int fd = open(name.c_str(), flags | O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) {
    struct stat st {};
    // A lease being broken, not a FIFO: wait as any open would.
    if (stat(name.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) fd = open(name.c_str(), flags);
  }
  if (fd < 0) FailForName(name);
  return Descriptor(fd);
}

}  // namespace platform
