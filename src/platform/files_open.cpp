// CreateFile: opening and creating files with Win32's access, sharing and
// creation modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

// Opens that meet a file being replaced or removed under them try again.
constexpr int kOpenAttempts = 4;

struct Request {
  const std::string& name;
  std::uint32_t creation;
  bool read, write, truncate;
  ShareRequest share;
};

struct Opened {
  Descriptor fd;
  bool created = false;
  struct stat st {};
};

int AccessFlags(const Request& request) {
  const bool write = request.write || request.truncate;
  if (request.read || !write) return write ? O_RDWR : O_RDONLY;
  return O_WRONLY;
}

// Never waits for a FIFO's other end (or a terminal's carrier); the flag
// goes once the file is open.
int OpenOnce(const Request& request, int create_flags) {
  const int flags = AccessFlags(request) | O_CLOEXEC | O_NOCTTY | create_flags;
  int fd = open(request.name.c_str(), flags | O_NONBLOCK, 0666);
  struct stat st {};
  if (fd < 0 && errno == EWOULDBLOCK && stat(request.name.c_str(), &st) == 0 &&
      !S_ISFIFO(st.st_mode)) {
    fd = open(request.name.c_str(), flags, 0666);  // a lease being broken
  }
  return fd;
}

// Opens the name as the creation mode says, telling whether it made the
// file. An existing name is opened without O_CREAT, so that making the file
// is known for sure.
bool OpenName(const Request& request, Opened* out) {
  int fd = -1;
  if (request.creation == CREATE_NEW) {
    fd = OpenOnce(request, O_CREAT | O_EXCL);
    out->created = fd >= 0;
  } else if (request.creation == OPEN_EXISTING || request.creation == TRUNCATE_EXISTING) {
    fd = OpenOnce(request, 0);
  } else {
    for (int tries = 0; fd < 0 && tries < 3; ++tries) {
      fd = OpenOnce(request, 0);
      if (fd >= 0 || errno != ENOENT) break;
      fd = OpenOnce(request, O_CREAT | O_EXCL);
      out->created = fd >= 0;
      if (fd < 0 && errno != EEXIST) break;
    }
    // Still missing yet refused as existing: a link to a missing file,
    // which the open creates.
    if (fd < 0 && errno == EEXIST) {
      fd = OpenOnce(request, O_CREAT);
      out->created = fd >= 0;
    }
  }
  if (fd < 0) {
    if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS);
    return FailForName(request.name);
  }
  out->fd = Descriptor(fd);
  if (fstat(fd, &out->st) != 0) return FailWithErrno();
  if (S_ISREG(out->st.st_mode)) return true;
  const int status = fcntl(fd, F_GETFL);
  return (status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0) || FailWithErrno();
}

// A write-only handle keeps a second descriptor, for reading, to hold its
// markers. Invalid (and no share mode kept) where the file cannot be read.
Descriptor ReadingTwin(const Opened& opened, const Request& request) {
  Descriptor fd(open(("/proc/self/fd/" + std::to_string(opened.fd.fd)).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) fd = Descriptor(open(request.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.valid() && (fstat(fd.fd, &st) != 0 || !SameFile(st, opened.st))) fd = Descriptor();
  return fd;
}

// The name still leads to the file opened: it was not replaced or removed
// before the markers were in place.
bool StillNamed(const Request& request, const Opened& opened, struct stat* named = nullptr) {
  struct stat st {};
  if (named == nullptr) named = &st;
  return stat(request.name.c_str(), named) == 0 && SameFile(*named, opened.st);
}

enum class Outcome { kOpened, kFailed, kAgain };

Outcome Failed(APIRET error) {
  Fail(error);
  return Outcome::kFailed;
}

// Takes the markers under the guard; they last as long as the descriptor
// that holds them.
Outcome MarkShare(const Request& request, const Opened& opened, OpenFile* file) {
  const bool write_only = (AccessFlags(request) & O_ACCMODE) == O_WRONLY;
  Descriptor twin = write_only ? ReadingTwin(opened, request) : Descriptor();
  const int markers = write_only ? twin.fd : opened.fd.fd;
  if (markers < 0) return Outcome::kOpened;
  if (!TakeGuard(markers) || !TakeShareMarkers(markers, request.share)) return Outcome::kFailed;
  if (!StillNamed(request, opened, &file->named)) return Outcome::kAgain;
  file->named_known = true;
  ReleaseGuard(markers);
  file->markers = std::move(twin);
  return Outcome::kOpened;
}

Outcome OpenChecked(const Request& request, OpenFile* file, bool* created) {
  struct stat before {};
  // Not even opened for writing when it is read-only; looked at again once open.
  if ((request.write || request.truncate) && stat(request.name.c_str(), &before) == 0 &&
      ReadOnly(before)) {
    return Failed(ERROR_ACCESS_DENIED);
  }
  Opened opened;
  if (!OpenName(request, &opened)) return Outcome::kFailed;
  *created = opened.created;
  if (S_ISDIR(opened.st.st_mode)) return Failed(ERROR_ACCESS_DENIED);
  // The owner's write bit says read-only, whoever asks, root included.
  if ((request.write || request.truncate) && ReadOnly(opened.st)) {
    return Failed(ERROR_ACCESS_DENIED);
  }
  const bool regular = S_ISREG(opened.st.st_mode);
  // An in-place rewrite killed half-way is put back before anyone reads.
  if (regular && !opened.created) RollBackJournalOnOpen(request.name, opened.st);
  if (regular) {
    const Outcome marked = MarkShare(request, opened, file);
    if (marked != Outcome::kOpened) {
      if (opened.created && StillNamed(request, opened)) unlink(request.name.c_str());
      return marked;
    }
    if (request.truncate && ftruncate(opened.fd.fd, 0) != 0) {
      return Failed(FileErrorOf(errno));
    }
  }
  file->positioned = regular || S_ISBLK(opened.st.st_mode);
  file->file = std::move(opened.fd);
  return Outcome::kOpened;
}

bool ValidRequest(std::uint32_t access, std::uint32_t creation) {
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) return false;
  return creation != TRUNCATE_EXISTING || (access & GENERIC_WRITE) != 0;
}

constexpr std::uint32_t kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                              FILE_ATTRIBUTE_TEMPORARY;

}  // namespace

HANDLE CreateFile(const std::string& name, std::uint32_t access, std::uint32_t share,
                  std::uint32_t creation, std::uint32_t attributes) {
  if (!ValidRequest(access, creation) || name.empty()) {
    Fail(name.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const Request request{name,
                        creation,
                        (access & GENERIC_READ) != 0,
                        (access & GENERIC_WRITE) != 0,
                        creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING,
                        // Emptying the file counts as writing it.
                        {(access & GENERIC_READ) != 0,
                         (access & GENERIC_WRITE) != 0 || creation == CREATE_ALWAYS ||
                             creation == TRUNCATE_EXISTING,
                         (share & FILE_SHARE_READ) != 0, (share & FILE_SHARE_WRITE) != 0}};
  OpenFilePtr file;
  bool created = false;
  Outcome outcome = Outcome::kAgain;
  for (int attempt = 0; attempt < kOpenAttempts && outcome == Outcome::kAgain; ++attempt) {
    file = std::make_shared<OpenFile>();
    outcome = OpenChecked(request, file.get(), &created);
  }
  if (outcome == Outcome::kAgain) Fail(ERROR_SHARING_VIOLATION);
  if (outcome != Outcome::kOpened) return INVALID_HANDLE_VALUE;
  file->readable = request.read;
  file->writable = request.write;
  file->path = name;
  const std::uint32_t kept = attributes & kSettableAttributes;
  if (kept != 0 && (created || creation == CREATE_ALWAYS)) SetFileAttributes(name, kept);
  const HANDLE handle = AddOpenFile(std::move(file));
  if (handle != INVALID_HANDLE_VALUE) {
    const bool existed = !created && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  }
  return handle;
}

}  // namespace platform
