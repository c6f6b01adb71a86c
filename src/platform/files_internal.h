#pragma once
// What the parts of the file layer share: the table of open files, the
// share markers that bind package handles in every process, and small
// descriptor helpers.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace platform {


// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  bool valid() const { return fd >= 0; }
};

// One open file of the table. The descriptors close with the last user, so
// a call still running on a handle that another thread closes keeps working
// on its own file, never on a descriptor the system has handed out again.
struct OpenFile {
  Descriptor file;
  Descriptor markers;  // holds the share markers where `file` cannot (write-only)
  bool readable = false;
  bool writable = false;
  bool positioned = false;  // regular files and block devices: own pointer
  std::string path;
  std::mutex pointer_lock;  // one call at a time moves the pointer
  std::uint64_t pointer = 0;
  // The name's status once the markers were in place (regular files only):
  // spares a reader a second status call.
  bool named_known = false;
  struct stat named {};
};
using OpenFilePtr = std::shared_ptr<OpenFile>;

// The table hands out numbers below the directory searches' own.
HANDLE AddOpenFile(OpenFilePtr file);
// Null, with ERROR_INVALID_HANDLE, for a number the table does not hold.
OpenFilePtr FindOpenFile(HANDLE handle);
OpenFilePtr RemoveOpenFile(HANDLE handle);

// Set the last error and answer false or true, for `return`.
bool Fail(APIRET error);
bool Succeed();
// Records errno, a missing name made ERROR_PATH_NOT_FOUND where its
// directory is missing too.
bool FailForName(const std::string& name);

// --- Share markers ----------------------------------------------------------
// Every package handle on a regular file holds shared locks on bytes far
// beyond any data of the file (open-file-description locks, so they bind
// handles of one process as they bind processes): one saying it is open,
// one for each access it has and one for each access it does not share.
// Opens take a guard byte before they check and take theirs.
// The edit lock (LockForEdit) sits on the byte after them.
enum class Marker : int { kGuard, kOpen, kRead, kWrite, kDenyRead, kDenyWrite };

struct ShareRequest {
  bool read = false, write = false;
  bool share_read = true, share_write = true;
};

// Whether another open file description holds `marker` on the file behind
// `fd`. False where the file system keeps no locks.
bool MarkerHeld(int fd, Marker marker);
// Holds the guard of the file behind `fd` (open for reading) until
// ReleaseGuard or the descriptor's close; false, with
// ERROR_SHARING_VIOLATION, when it stays busy or another program locks the
// whole file.
bool TakeGuard(int fd);
void ReleaseGuard(int fd);
// Under the guard: false with ERROR_SHARING_VIOLATION when a package handle
// conflicts with `request`; otherwise takes the request's markers.
bool TakeShareMarkers(int fd, const ShareRequest& request);

// The descriptor (open for writing) of the edit lock this thread holds on
// the file, or -1.
int HeldEditLock(const struct stat& st);

// Whether another open file of the file behind `fd` (this process's own
// included) refuses a write lease: it is open elsewhere. Leases are the
// owner's (or need CAP_LEASE); on other files the answer is false.
bool WriteLeaseRefused(int fd);

// Opens `name` for reading, never waiting for a FIFO or a lease; follows a
// final symbolic link only when asked. Invalid with the last error set.
Descriptor OpenForMarkers(const std::string& name, bool follow);

// --- Names ------------------------------------------------------------------
bool ReadOnly(const struct stat& st);
bool SameFile(const struct stat& a, const struct stat& b);
std::string DirectoryOf(const std::string& name);
// 0666 less the umask, read without changing it.
mode_t NewFileMode();

// --- Replacing files (files_replace.cpp) --------------------------------------

struct Replacement {
  const std::function<bool(HANDLE out)>& fill;
  bool held_refuses = false;  // any package handle on the target refuses it (copies)
  int mode = -1;              // the new content's mode bits; -1: the target's
  int source = -1;            // a descriptor whose user attributes and write time
                              // the result takes; -1: the target keeps its own
};

// The name with every final symbolic link followed: the file an edit
// changes while the links stay.
bool FollowLinks(const std::string& name, std::string* target);
// Gives the regular file `target` (links followed) the content `fill`
// writes, completely or not at all.
bool ReplaceFile(const std::string& target, const Replacement& how);
// `name` in the directory `dir` ("." for the current one).
std::string NameIn(const std::string& dir, const std::string& name);
// Flushes the directory's entries, where it can be opened.
void SyncDirectory(const std::string& dir);
// Copies `count` bytes from `from_at` of one descriptor to `to_at` of
// another; false (ERROR_HANDLE_EOF where the source ends first) unless all
// were copied.
bool CopyRange(int from, off_t from_at, int to, off_t to_at, off_t count);
// Makes the missing file `name` with the content `fill` writes, whole or not
// at all; never replaces a file: ERROR_FILE_EXISTS when one came meanwhile.
bool CreateWhole(const std::string& name, const Replacement& how);

// --- Journals of in-place rewrites (files_journal.cpp) -------------------------

// A journal being kept; it goes when the rewrite is complete.
struct Journal {
  std::string name;
};
// The journal's name beside `target` (links followed), fixed per file.
std::string JournalName(const std::string& target, const struct stat& st);
// Writes and flushes the journal of the file `st` describes, its old bytes
// from `from` read through `old`. False, with nothing left behind, where
// none can be made.
bool StartJournal(const std::string& target, const struct stat& st, int old, off_t from,
                  Journal* out);
void EndJournal(Journal* journal);
// Puts back the file `st` describes from a journal an interrupted rewrite
// left beside `name` (one look at a missing name when there is none), under
// the edit lock; a journal that is not the user's or the file owner's, or
// that belongs to another file, stays.
void RollBackJournal(const std::string& name, const struct stat& st);
// RollBackJournal for opens: a file found without a journal, and unchanged
// since, is not looked at again.
void RollBackJournalOnOpen(const std::string& name, const struct stat& st);

}  // namespace platform
