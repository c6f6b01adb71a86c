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
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

constexpr off_t kMarkerBase = std::numeric_limits<off_t>::max() - 15;
constexpr long kGuardPatienceNs = 5'000'000'000L;  // then the file counts as busy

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

}  // namespace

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
  const Marker markers[] = {Marker::kOpen, Marker::kRead, Marker::kWrite, Marker::kDenyRead,
                            Marker::kDenyWrite};
  for (int i = 0; i < 5; ++i) {
    // Only another program's lock over the whole file refuses one.
    if (wanted[i] && Lock(fd, markers[i], F_RDLCK) == EAGAIN) {
      return Fail(ERROR_SHARING_VIOLATION);
    }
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
