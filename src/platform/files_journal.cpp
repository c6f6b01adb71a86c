// The journal of an in-place rewrite: the old bytes from the first one that
// changes to the end, and the old size, kept beside the file while it is
// rewritten, so that a process killed meanwhile leaves a file that the next
// open puts back as it was.
//
// The journal is written, flushed, and only then given its header, flushed
// again: a journal without its header was never followed by a write in
// place and is simply removed. Its name is fixed per file (the file's device
// and inode), so an open finds it with one look at a name that is normally
// missing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'J', 'R', 'N', '1'};

struct Header {
  char magic[8];
  std::uint64_t device, inode, old_size, offset, length;
};
constexpr off_t kDataAt = 64;
static_assert(sizeof(Header) <= kDataAt);


// Only a journal this user, or the file's owner, made counts: another
// user's planted file never writes into the file.
bool Trusted(const struct stat& journal, const struct stat& file) {
  return S_ISREG(journal.st_mode) && journal.st_nlink == 1 &&
         (journal.st_uid == geteuid() || journal.st_uid == file.st_uid);
}

enum class Found { kNone, kUnfinished, kComplete, kForeign };

Found ReadHeader(int fd, const struct stat& file, Header* header) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !Trusted(st, file)) return Found::kForeign;
  if (pread(fd, header, sizeof *header, 0) != static_cast<ssize_t>(sizeof *header) ||
      std::memcmp(header->magic, kMagic, sizeof kMagic) != 0) {
    return Found::kUnfinished;
  }
  if (header->device != file.st_dev || header->inode != file.st_ino) return Found::kForeign;
  const bool whole = header->offset <= header->old_size &&
                     header->length == header->old_size - header->offset &&
                     static_cast<std::uint64_t>(st.st_size) == kDataAt + header->length;
  return whole ? Found::kComplete : Found::kForeign;
}

// Puts the old bytes and size back through `out`, flushed before the
// journal goes.
bool PutBack(int journal, const Header& header, int out) {
  return CopyRange(journal, kDataAt, out, static_cast<off_t>(header.offset),
                   static_cast<off_t>(header.length)) &&
         ftruncate(out, static_cast<off_t>(header.old_size)) == 0 && fsync(out) == 0;
}

}  // namespace

std::string JournalName(const std::string& target, const struct stat& st) {
  char key[64];
  std::snprintf(key, sizeof key, ".korvan~journal-%llx-%llx",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return NameIn(DirectoryOf(target), key);
}

bool StartJournal(const std::string& target, const struct stat& st, int old, off_t from,
                  Journal* out) {
  const std::string name = JournalName(target, st);
  Descriptor fd(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return FailWithErrno();
  out->name = name;
  Header header{{}, st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(st.st_size - from)};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  const bool ok = CopyRange(old, from, fd.fd, kDataAt, st.st_size - from) &&
                  (fsync(fd.fd) == 0 || FailWithErrno()) &&
                  (pwrite(fd.fd, &header, sizeof header, 0) == sizeof header || FailWithErrno()) &&
                  (fsync(fd.fd) == 0 || FailWithErrno());
  if (!ok) {
    const APIRET error = GetLastError();
    EndJournal(out);
    return Fail(error);
  }
  SyncDirectory(DirectoryOf(name));
  return true;
}

void EndJournal(Journal* journal) {
  if (!journal->name.empty()) unlink(journal->name.c_str());
  journal->name.clear();
}

void RollBackJournal(const std::string& name, const struct stat& st) {
  const std::string journal_name = JournalName(name, st);
  struct stat look {};
  if (lstat(journal_name.c_str(), &look) != 0) return;
  const APIRET kept_error = GetLastError();
  // Under the edit lock, so that two processes never put it back at once,
  // and never while the rewrite that made it is still running.
  const EditLock lock = LockForEdit(name);
  const int out = HeldEditLock(st);
  Descriptor journal(open(journal_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  Header header {};
  const Found found = journal.valid() && out >= 0 ? ReadHeader(journal.fd, st, &header)
                                                  : Found::kForeign;
  if (found == Found::kUnfinished || (found == Found::kComplete && PutBack(journal.fd, header, out))) {
    unlink(journal_name.c_str());
  }
  SetLastError(kept_error);
}

// The last file this thread found without a journal, as it was then.
struct CleanFile {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed {};
  off_t size = -1;
};
thread_local CleanFile last_clean;

bool SameState(const CleanFile& clean, const struct stat& st) {
  return clean.device == st.st_dev && clean.inode == st.st_ino && clean.size == st.st_size &&
         clean.changed.tv_sec == st.st_ctim.tv_sec && clean.changed.tv_nsec == st.st_ctim.tv_nsec;
}

// A journal left before the file's last change was seen then; one made
// since, by a rewrite that wrote anything, changed the file. Reading loops
// that open one file call after call thus look for its journal once.
void RollBackJournalOnOpen(const std::string& name, const struct stat& st) {
  if (SameState(last_clean, st)) return;
  struct stat look {};
  if (lstat(JournalName(name, st).c_str(), &look) != 0 && errno == ENOENT) {
    last_clean = {st.st_dev, st.st_ino, st.st_ctim, st.st_size};
    return;
  }
  RollBackJournal(name, st);
}

}  // namespace platform
