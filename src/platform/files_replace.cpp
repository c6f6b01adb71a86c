// Replacing a file's content so that it is always either as it was or
// completely new: the new copy is made beside the target and renamed over
// it, or, where a rename would change what users rely on, made first and
// then written over the target under a journal of the old bytes.
//
// The copy has no name while it is written (O_TMPFILE), so a process killed
// then leaves nothing behind. It is named only for the instant between its
// link and its rename, with a random name no one can plant beforehand; a
// copy named so and left by a killed process is recognised by its name and
// by the mark it no longer holds, and the next edit of the same file
// removes it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

constexpr const char* kScratchMark = ".korvan~";
constexpr std::size_t kRandomDigits = 16;
constexpr int kNameAttempts = 64;  // names found taken, then none can be made
constexpr std::size_t kNameRoom = 200;  // of a target's name in its copy's name
constexpr std::size_t kCopyBlock = 128 * 1024;
constexpr int kLinkDepth = 40;

// A new copy being made; its name, while it has one, goes with it.
struct Scratch {
  Descriptor fd;
  std::string dir;
  std::string name;
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (!name.empty()) unlink(name.c_str());
  }
};

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ScratchPrefix(const std::string& target) {
  return "." + BaseOf(target).substr(0, kNameRoom) + kScratchMark;
}

// ".NAME.korvan~" and 16 random hexadecimal digits, beside the file.
std::string ScratchName(const std::string& dir, const std::string& target) {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    // No entropy yet (early boot): the clock still makes names hard to guess.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    thread_local std::uint64_t count = 0;
    random = (static_cast<std::uint64_t>(now.tv_nsec) << 32) ^ static_cast<std::uint64_t>(now.tv_sec) ^
             (static_cast<std::uint64_t>(getpid()) << 16) ^ ++count * 0x9e3779b97f4a7c15u;
  }
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
  return NameIn(dir, ScratchPrefix(target) + digits);
}

bool IsScratchOf(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kRandomDigits || entry.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return entry.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// Removes the copies that killed edits of `target` left: they hold no mark.
void Sweep(const std::string& dir, const std::string& target) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  const std::string prefix = ScratchPrefix(target);
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.' || !IsScratchOf(entry->d_name, prefix)) continue;
    const std::string name = NameIn(dir, entry->d_name);
    Descriptor fd(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.valid() && fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) &&
        !MarkerHeld(fd.fd, Marker::kOpen)) {
      unlink(name.c_str());
    }
  }
  closedir(listing);
}

// The directory as this thread's last edit in it left it: unchanged since,
// it holds no copy left by another process, and its listing can be spared.
struct LeftDirectory {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified {};
  std::string target;
};
thread_local LeftDirectory last_left;

bool LeftAsItWas(const struct stat& st, const std::string& target) {
  return last_left.device == st.st_dev && last_left.inode == st.st_ino &&
         last_left.modified.tv_sec == st.st_mtim.tv_sec &&
         last_left.modified.tv_nsec == st.st_mtim.tv_nsec && last_left.target == target;
}

void SweepUnlessLeftAsItWas(const std::string& dir, const std::string& target) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && LeftAsItWas(st, target)) return;
  Sweep(dir, target);
}

bool Remember(const std::string& dir, const std::string& target) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) last_left = {st.st_dev, st.st_ino, st.st_mtim, target};
  return Succeed();
}

bool MarkScratch(Scratch* out, Descriptor fd, const std::string& dir) {
  TakeShareMarkers(fd.fd, ShareRequest{});
  out->fd = std::move(fd);
  out->dir = dir;
  return true;
}

// Where O_TMPFILE is not supported: a named copy from the start.
bool MakeNamedScratch(const std::string& dir, const std::string& target, Scratch* out) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = ScratchName(dir, target);
    Descriptor fd(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() && errno == EEXIST) continue;
    if (!fd.valid()) return FailWithErrno();
    MarkScratch(out, std::move(fd), dir);
    out->name = name;
    struct stat mine {}, named {};
    // A sweep may have taken the name before the mark was on.
    if (fstat(out->fd.fd, &mine) == 0 && stat(name.c_str(), &named) == 0 &&
        SameFile(mine, named)) {
      return true;
    }
    out->name.clear();
  }
  return Fail(ERROR_BUSY);
}

bool MakeScratch(const std::string& dir, const std::string& target, Scratch* out) {
  Descriptor fd(open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.valid()) return MarkScratch(out, std::move(fd), dir);
  if (errno == EOPNOTSUPP || errno == EISDIR) return MakeNamedScratch(dir, target, out);
  return errno == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : FailWithErrno();
}

bool LinkDescriptor(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  return errno == ENOENT && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives an unnamed copy a name beside the target, for its rename;
// ERROR_BUSY when every name tried was taken.
bool NameScratch(Scratch& scratch, const std::string& target) {
  if (!scratch.name.empty()) return true;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = ScratchName(scratch.dir, target);
    if (LinkDescriptor(scratch.fd.fd, name)) {
      scratch.name = name;
      return true;
    }
    if (errno != EEXIST) return FailWithErrno();
  }
  return Fail(ERROR_BUSY);
}

// Lets `fill` write the copy through a handle of its own.
bool Fill(const Scratch& scratch, const std::function<bool(HANDLE)>& fill) {
  auto file = std::make_shared<OpenFile>();
  file->file = Descriptor(fcntl(scratch.fd.fd, F_DUPFD_CLOEXEC, 0));
  if (!file->file.valid()) return FailWithErrno();
  file->readable = file->writable = file->positioned = true;
  const HANDLE handle = AddOpenFile(std::move(file));
  if (handle == INVALID_HANDLE_VALUE) return false;
  struct Entry {
    HANDLE handle;
    ~Entry() {
      const APIRET error = GetLastError();
      RemoveOpenFile(handle);
      SetLastError(error);
    }
  } entry{handle};
  return fill(handle);
}

bool WantedAttribute(const char* name, bool with_acl) {
  return std::strncmp(name, "user.", 5) == 0 ||
         (with_acl && std::strcmp(name, "system.posix_acl_access") == 0);
}

std::vector<char> AttributeNames(int fd) {
  std::vector<char> names;
  for (ssize_t size = flistxattr(fd, nullptr, 0); size > 0; size = flistxattr(fd, nullptr, 0)) {
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) break;
  }
  return {};
}

// The user attributes (and, for a file's own copy, its access list) of
// `from` become those of `to`. A file system that keeps none loses none.
void CopyAttributes(int from, int to, bool with_acl) {
  const std::vector<char> old_names = AttributeNames(to);
  for (std::size_t at = 0; at < old_names.size(); at += std::strlen(&old_names[at]) + 1) {
    if (WantedAttribute(&old_names[at], false)) fremovexattr(to, &old_names[at]);
  }
  const std::vector<char> names = AttributeNames(from);
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    const char* name = &names[at];
    if (!WantedAttribute(name, with_acl)) continue;
    const ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t got = fgetxattr(from, name, value.data(), value.size());
    if (got >= 0) fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

void TakeWriteTime(int from, int to) {
  struct stat st {};
  if (fstat(from, &st) != 0) return;
  const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  futimens(to, times);
}

// Owner, mode, attributes, then the flush, all before the copy is seen.
// *owner_kept is false where the process may not give the target's owner.
bool Settle(const Scratch& scratch, const struct stat* target, int target_fd,
            const Replacement& how, bool* owner_kept) {
  const int fd = scratch.fd.fd;
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return FailWithErrno();
  *owner_kept = true;
  if (target != nullptr && (mine.st_uid != target->st_uid || mine.st_gid != target->st_gid) &&
      fchown(fd, target->st_uid, target->st_gid) != 0) {
    if (errno != EPERM) return FailWithErrno();
    *owner_kept = false;
  }
  const mode_t mode = how.mode >= 0    ? static_cast<mode_t>(how.mode)
                      : target != nullptr ? target->st_mode & 07777
                                          : NewFileMode();
  if (fchmod(fd, mode) != 0) return FailWithErrno();
  const int attributes_from = how.source >= 0 ? how.source : target_fd;
  if (attributes_from >= 0) CopyAttributes(attributes_from, fd, how.source < 0);
  if (how.source >= 0) TakeWriteTime(how.source, fd);
  return fsync(fd) == 0 || FailWithErrno();
}

enum class Commit { kDone, kFailed, kInPlace };

Commit Failed(APIRET error) {
  Fail(error);
  return Commit::kFailed;
}

// Renames the copy over the target under the target's guard, so that no
// package open slips in between the look at its handles and the rename.
Commit CommitByRename(const std::string& target, const struct stat& st, Scratch& scratch,
                      const Replacement& how) {
  Descriptor guard = OpenForMarkers(target, false);
  if (guard.valid() && !TakeGuard(guard.fd)) return Commit::kFailed;
  struct stat now {};
  const int found = guard.valid() ? fstat(guard.fd, &now) : lstat(target.c_str(), &now);
  // Replaced by someone else since the copy began: theirs stays.
  if (found != 0 || !SameFile(now, st)) return Failed(ERROR_SHARING_VIOLATION);
  if (guard.valid() && MarkerHeld(guard.fd, Marker::kDenyWrite)) {
    return Failed(ERROR_SHARING_VIOLATION);
  }
  if (guard.valid() && MarkerHeld(guard.fd, Marker::kOpen)) {
    return how.held_refuses ? Failed(ERROR_SHARING_VIOLATION) : Commit::kInPlace;
  }
  // Named last, so that only a process killed right here leaves the name;
  // where no name can be had, the copy goes over the target instead.
  if (!NameScratch(scratch, target)) {
    return GetLastError() == ERROR_BUSY ? Commit::kInPlace : Commit::kFailed;
  }
  if (rename(scratch.name.c_str(), target.c_str()) != 0) return Failed(FileErrorOf(errno));
  scratch.name.clear();
  guard = Descriptor();
  SyncDirectory(scratch.dir);
  return Commit::kDone;
}


// The offset of the first byte where the two files differ (the shorter's
// size when one begins the other).
off_t FirstChange(int old, off_t old_size, int copy, off_t copy_size) {
  std::vector<char> a(kCopyBlock), b(kCopyBlock);
  const off_t common = std::min(old_size, copy_size);
  for (off_t at = 0; at < common;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(common - at, kCopyBlock));
    const ssize_t got_a = pread(old, a.data(), want, at);
    const ssize_t got_b = pread(copy, b.data(), want, at);
    if (got_a <= 0 || got_b <= 0) return at;
    const auto got = static_cast<std::size_t>(std::min(got_a, got_b));
    const auto [left, right] = std::mismatch(a.begin(), a.begin() + static_cast<long>(got), b.begin());
    if (left != a.begin() + static_cast<long>(got)) return at + (left - a.begin());
    at += static_cast<off_t>(got);
  }
  return common;
}

// The copy written over the target itself, keeping its identity, from the
// first byte that changes, under a journal of the old bytes from there on.
// Where no journal can be made beside the target (a directory the process
// may not write), the write goes ahead without one. The space is reserved
// first, so a full disk stops it before anything changes.
bool CommitInPlace(const std::string& target, const struct stat& st, int old,
                   const Scratch& scratch, const Replacement& how) {
  const std::uint32_t share = how.held_refuses ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE handle = CreateFile(target, GENERIC_WRITE, share, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const OpenFilePtr out = RemoveOpenFile(handle);
  const int fd = out->file.fd;
  struct stat now {}, copy {};
  if (fstat(fd, &now) != 0 || !SameFile(now, st)) return Fail(ERROR_SHARING_VIOLATION);
  if (fstat(scratch.fd.fd, &copy) != 0) return FailWithErrno();
  if (copy.st_size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, copy.st_size) != 0 &&
      errno != EOPNOTSUPP) {
    return FailWithErrno();
  }
  const off_t from = old >= 0 ? FirstChange(old, now.st_size, scratch.fd.fd, copy.st_size) : 0;
  Journal journal;
  if (old >= 0 && (from < now.st_size || from < copy.st_size)) {
    StartJournal(target, now, old, from, &journal);
  }
  const bool written = CopyRange(scratch.fd.fd, from, fd, from, copy.st_size - from) &&
                       (ftruncate(fd, copy.st_size) == 0 || FailWithErrno()) &&
                       (fsync(fd) == 0 || FailWithErrno());
  if (!written) {
    // What the journal holds goes back at once; without one the file stays torn.
    if (!journal.name.empty()) RollBackJournal(target, now);
    return false;
  }
  EndJournal(&journal);
  if (how.mode >= 0) fchmod(fd, static_cast<mode_t>(how.mode));
  if (how.source >= 0) CopyAttributes(how.source, fd, false);
  if (how.source >= 0) TakeWriteTime(how.source, fd);
  return (fsync(fd) == 0 || FailWithErrno()) && Succeed();
}

// Another program has the file open: a write lease is refused. Asked
// through this thread's edit lock where it holds one, so that only other
// open files count; leases are the owner's, elsewhere only the package's
// handles are seen.
bool OpenElsewhere(const std::string& target, const struct stat& st) {
  Descriptor own;
  int fd = HeldEditLock(st);
  if (fd < 0) {
    own = Descriptor(open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!own.valid()) return errno == EWOULDBLOCK;
    fd = own.fd;
  }
  return WriteLeaseRefused(fd);
}

// Refusals known before any work: read-only, or held by a handle that does
// not share writing (or, for copies, held at all).
bool MayReplace(const struct stat& st, int look, const Replacement& how) {
  if (!S_ISREG(st.st_mode) || ReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  if (look >= 0 && (MarkerHeld(look, Marker::kDenyWrite) ||
                    (how.held_refuses && MarkerHeld(look, Marker::kOpen)))) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
  return true;
}

}  // namespace

std::string NameIn(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void SyncDirectory(const std::string& dir) {
  Descriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.fd);
}

bool CopyRange(int from, off_t from_at, int to, off_t to_at, off_t count) {
  std::vector<char> block(kCopyBlock);
  for (off_t done = 0; done < count;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(count - done, kCopyBlock));
    const ssize_t got = pread(from, block.data(), want, from_at + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? Fail(ERROR_HANDLE_EOF) : FailWithErrno();
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = pwrite(to, block.data() + put, static_cast<std::size_t>(got - put),
                               to_at + done + put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0 ? Fail(ERROR_DISK_FULL) : FailWithErrno();
      put += n;
    }
    done += got;
  }
  return true;
}

bool FollowLinks(const std::string& name, std::string* target) {
  std::string path = name;
  for (int depth = 0; depth < kLinkDepth; ++depth) {
    char text[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), text, sizeof text);
    if (length < 0 && (errno == EINVAL || errno == ENOENT)) {
      *target = path;
      return true;
    }
    if (length < 0) return FailForName(path);
    if (static_cast<std::size_t>(length) >= sizeof text) return Fail(ERROR_FILENAME_EXCED_RANGE);
    const std::string link(text, static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : NameIn(DirectoryOf(path), link);
  }
  return Fail(ERROR_PATH_NOT_FOUND);
}

bool ReplaceFile(const std::string& target, const Replacement& how) {
  const EditLock lock = LockForEdit(target);
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) return FailForName(target);
  if (S_ISREG(st.st_mode)) RollBackJournal(target, st);
  // Another program writing the file keeps writing into it, not into a
  // file the rename unlinked.
  const bool in_use = S_ISREG(st.st_mode) && OpenElsewhere(target, st);
  const Descriptor look = S_ISREG(st.st_mode) ? OpenForMarkers(target, true) : Descriptor();
  if (!MayReplace(st, look.fd, how)) return false;
  const std::string dir = DirectoryOf(target);
  SweepUnlessLeftAsItWas(dir, target);
  Scratch scratch;
  const bool beside = MakeScratch(dir, target, &scratch);
  if (!beside) {
    if (!MakeScratch(GetTempPath(), target, &scratch)) return false;
    if (!scratch.name.empty()) unlink(scratch.name.c_str());
    scratch.name.clear();
  }
  bool owner_kept = false;
  if (!Fill(scratch, how.fill) || !Settle(scratch, &st, look.fd, how, &owner_kept)) return false;
  if (beside && !in_use && owner_kept && st.st_nlink == 1) {
    const Commit commit = CommitByRename(target, st, scratch, how);
    if (commit != Commit::kDone && commit != Commit::kInPlace) return false;
    if (commit == Commit::kDone) return Remember(dir, target);
  }
  return CommitInPlace(target, st, look.fd, scratch, how) && Remember(dir, target);
}

bool CreateWhole(const std::string& name, const Replacement& how) {
  const std::string dir = DirectoryOf(name);
  Scratch scratch;
  bool owner_kept = false;
  if (!MakeScratch(dir, name, &scratch) || !Fill(scratch, how.fill) ||
      !Settle(scratch, nullptr, -1, how, &owner_kept)) {
    return false;
  }
  const bool linked = scratch.name.empty() ? LinkDescriptor(scratch.fd.fd, name)
                                           : link(scratch.name.c_str(), name.c_str()) == 0;
  if (!linked) return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailForName(name);
  SyncDirectory(dir);
  return Succeed();
}

bool RewriteFile(const std::string& target, const std::function<bool(HANDLE out)>& fill) {
  std::string path;
  return FollowLinks(target, &path) && ReplaceFile(path, Replacement{fill});
}

bool WriteFileAtomically(const std::string& name, std::string_view content) {
  return WriteWholeFile(name, [content](HANDLE out) { return WriteAll(out, content); });
}

}  // namespace platform
