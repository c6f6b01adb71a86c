// The open-file half of the file layer: the last error, the table of open
// files and the calls that work on a handle.
#include "platform/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/errno_internal.h"
#include "platform/file_state_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

// One per thread, so a failure in one thread does not overwrite what another is about to ask for.
thread_local APIRET last_error = NO_ERROR;

// Numbers from 1 up to the first directory search handle; a closed number
// comes round again only after all the others, so a stale handle does not
// reach the file opened after it.
constexpr HANDLE kFirstHandle = 1;
constexpr HANDLE kLastHandle = 0x40000000;

// The lock guards the map and the next number only. An open file's pointer has a lock of its own,
// so a slow read does not hold up the table.
struct Table {
  std::mutex lock;
  std::map<HANDLE, OpenFilePtr> files;
  HANDLE next = kFirstHandle;
};

// A child forked while another thread held the lock would find it held
// forever.
Table& TheTable() {
  // Made once and never destroyed, so that handles still work while static objects are torn down
  // at exit.
  static Table& table = *[] {
    Table* made = new Table;
    // The fork waits for the lock, so the child's copy of the map is whole; parent and child then
    // each release their own.
    pthread_atfork([] { TheTable().lock.lock(); }, [] { TheTable().lock.unlock(); },
                   [] { TheTable().lock.unlock(); });
    return made;
  }();
  return table;
}

HANDLE After(HANDLE handle) { return handle >= kLastHandle ? kFirstHandle : handle + 1; }

bool FileSize(const OpenFile& file, std::uint64_t* size) {
  struct stat st {};
  if (fstat(file.file.fd, &st) != 0) return FailWithErrno();
  if (S_ISBLK(st.st_mode)) {
    // A block device reports a status size of 0, so its end is sought instead. This moves the
    // descriptor's own offset, which positioned files do not use: they pass theirs with each read
    // and write.
    const off_t end = lseek(file.file.fd, 0, SEEK_END);
    if (end < 0) return FailWithErrno();
    *size = static_cast<std::uint64_t>(end);
  } else {
    *size = static_cast<std::uint64_t>(st.st_size);
  }
  return true;
}

// Pipes, terminals and sockets keep the system's own position.
bool MoveStream(OpenFile& file, std::int64_t distance, std::uint32_t method,
                std::uint64_t* position) {
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t now = lseek(file.file.fd, distance, whence);
  // EINVAL here means a position before the start; a pipe's ESPIPE becomes an invalid parameter.
  if (now < 0) return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
  *position = static_cast<std::uint64_t>(now);
  return true;
}

// The new position is worked out in full before it is stored, so a failed move leaves the pointer.
// From 100, a distance of -30 with FILE_CURRENT gives 70, while -130 gives -30 and fails. A
// position past the end is allowed.
bool MovePointer(OpenFile& file, std::int64_t distance, std::uint32_t method,
                 std::uint64_t* position) {
  if (method > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> hold(file.pointer_lock);
  if (!file.positioned) return MoveStream(file, distance, method, position);
  std::uint64_t base = method == FILE_CURRENT ? file.pointer : 0;
  if (method == FILE_END && !FileSize(file, &base)) return false;
  std::int64_t target = 0;
  // Signed overflow is undefined in C++, so the sum is made by a builtin that reports it.
  if (__builtin_add_overflow(static_cast<std::int64_t>(base), distance, &target)) {
    return Fail(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
  }
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  file.pointer = static_cast<std::uint64_t>(target);
  *position = file.pointer;
  return true;
}

// Offset `at` counts for positioned files only; a stream ignores it and reads on from where the
// system stands.
ssize_t ReadAt(const OpenFile& file, char* into, std::size_t count, std::uint64_t at) {
  return file.positioned ? pread(file.file.fd, into, count, static_cast<off_t>(at))
                         : read(file.file.fd, into, count);
}

ssize_t WriteAt(const OpenFile& file, const char* from, std::size_t count, std::uint64_t at) {
  return file.positioned ? pwrite(file.file.fd, from, count, static_cast<off_t>(at))
                         : write(file.file.fd, from, count);
}

}  // namespace

// --- Shared helpers ------------------------------------------------------------

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Assigning to itself must not close the descriptor it keeps. The source is set to -1 so that
  // its destructor does not close the same number again.
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd >= 0) close(fd);
}

// Answers false so that a caller can record the error and leave in one statement.
bool Fail(APIRET error) {
  last_error = error;
  return false;
}

bool Succeed() {
  last_error = NO_ERROR;
  return true;
}

bool FailForName(const std::string& name) {
  // Saved first, because the status call below may overwrite errno.
  const int error = errno;
  struct stat st {};
  // ENOENT does not say which part is absent. For "/a/b/c", the path is blamed if "/a/b" cannot be
  // reached, otherwise the file.
  if (error == ENOENT && stat(DirectoryOf(name).c_str(), &st) != 0) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  return Fail(FileErrorOf(error));
}

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Inode numbers are unique only within one device, so both must agree.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string DirectoryOf(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Drops repeated slashes too: "/a/b//c" gives "/a/b". "/c" has nothing before its slash and
  // gives "/".
  const auto end = name.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : name.substr(0, end + 1);
}

// The umask is read from /proc: setting and restoring it to learn it races
// with other threads creating files.
mode_t NewFileMode() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    // A umask of 0022 gives 0644.
    if (found) return 0666 & ~static_cast<mode_t>(mask);
  }
  const mode_t mask = umask(022);  // no /proc: the moment's change is the lesser evil
  umask(mask);
  return 0666 & ~mask;
}

HANDLE AddOpenFile(OpenFilePtr file) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  // The table can hold as many files as there are numbers. Refusing a full one here guarantees
  // that the search below finds a free number and ends.
  if (table.files.size() >= static_cast<std::size_t>(kLastHandle)) {
    Fail(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  while (table.files.count(table.next) != 0) table.next = After(table.next);
  const HANDLE handle = table.next;
  table.next = After(handle);
  table.files.emplace(handle, std::move(file));
  return handle;
}

OpenFilePtr FindOpenFile(HANDLE handle) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  const auto found = table.files.find(handle);
  if (found == table.files.end()) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The caller gets its own reference, so the file outlives the call even if another thread closes
  // the handle meanwhile. Success leaves the last error alone; callers set it themselves.
  return found->second;
}

OpenFilePtr RemoveOpenFile(HANDLE handle) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  const auto found = table.files.find(handle);
  if (found == table.files.end()) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Handed out rather than dropped here, so that the file is released after the table's lock, not
  // under it.
  OpenFilePtr file = std::move(found->second);
  table.files.erase(found);
  return file;
}

// --- Calls on handles -------------------------------------------------------

APIRET GetLastError() { return last_error; }
void SetLastError(APIRET error) { last_error = error; }

// A regular file is read until `count` bytes or its end; a stream answers
// what it has.
bool ReadFile(HANDLE handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
  if (read != nullptr) *read = 0;
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return false;
  if (!file->readable) return Fail(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && count > 0) return Fail(ERROR_INVALID_PARAMETER);
  // Held across the whole loop, so that two threads reading one handle get successive pieces, not
  // the same one.
  std::lock_guard<std::mutex> hold(file->pointer_lock);
  char* into = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ReadAt(*file, into + done, count - done, file->pointer + done);
    if (n < 0 && errno == EINTR) continue;
    // An error after some bytes were read is not reported: the call succeeds with the short count,
    // and the next read starts where the error arose.
    if (n < 0 && done == 0) return FailWithErrno();
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
    // A second read of a stream could wait for data that has not been sent.
    if (!file->positioned) break;
  }
  if (file->positioned) file->pointer += done;
  if (read != nullptr) *read = done;
  return Succeed();
}

bool WriteFile(HANDLE handle, const void* buffer, std::uint32_t count, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return false;
  if (!file->writable) return Fail(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && count > 0) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> hold(file->pointer_lock);
  const char* from = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  bool ok = true;
  // Unlike a read, a write that stops half way fails. If 6 of 10 bytes go out before the disk is
  // full, *written is 6, the pointer moves by 6 and the answer is false.
  while (ok && done < count) {
    const ssize_t n = WriteAt(*file, from + done, count - done, file->pointer + done);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) done += static_cast<std::uint32_t>(n);
    if (n < 0) ok = FailWithErrno();
    // Taking no bytes without an error would otherwise repeat the loop forever.
    if (n == 0) ok = Fail(ERROR_DISK_FULL);
  }
  if (file->positioned) file->pointer += done;
  if (written != nullptr) *written = done;
  // Reported even when the write failed later, since the content has already changed.
  if (done > 0) NoteEdit(file->file.fd);
  // Succeed runs only when all went well; otherwise it would wipe the error just recorded.
  return ok && Succeed();
}

// Nothing to write answers true without touching the handle or the last error.
bool WriteAll(HANDLE file, std::string_view bytes) {
  constexpr std::size_t kPiece = std::size_t{1} << 30;  // a count WriteFile can carry
  while (!bytes.empty()) {
    const auto piece = static_cast<std::uint32_t>(std::min(bytes.size(), kPiece));
    std::uint32_t written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Without a high part the distance is a signed 32-bit number. A result of
// 4 GB or more is still made (its low half answered): the package moves to
// the end of big files this way before it sets their end.
std::uint32_t SetFilePointer(HANDLE handle, std::int32_t distance, std::int32_t* distance_high,
                             std::uint32_t method) {
  std::int64_t move = distance;
  if (distance_high != nullptr) {
    // Both halves are made unsigned first, or a negative low half would spread its sign over the
    // high one. High 0 with low -1 is 4294967295; high -1 with low -10 is -10.
    move = static_cast<std::int64_t>((static_cast<std::uint64_t>(
                                          static_cast<std::uint32_t>(*distance_high))
                                      << 32) |
                                     static_cast<std::uint32_t>(distance));
  }
  std::uint64_t position = 0;
  if (!SetFilePointerEx(handle, move, &position, method)) return INVALID_SET_FILE_POINTER;
  if (distance_high != nullptr) *distance_high = static_cast<std::int32_t>(position >> 32);
  // The low half may itself equal INVALID_SET_FILE_POINTER, at 4294967295 for example. The last
  // error, NO_ERROR after a good move, tells the two apart.
  return static_cast<std::uint32_t>(position);
}

bool SetFilePointerEx(HANDLE handle, std::int64_t distance, std::uint64_t* new_position,
                      std::uint32_t method) {
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return false;
  std::uint64_t position = 0;
  if (!MovePointer(*file, distance, method, &position)) return false;
  if (new_position != nullptr) *new_position = position;
  return Succeed();
}

std::uint32_t GetFileType(HANDLE handle) {
  const OpenFilePtr file = FindOpenFile(handle);
  struct stat st {};
  if (!file) return FILE_TYPE_UNKNOWN;
  if (fstat(file->file.fd, &st) != 0) {
    FailWithErrno();
    return FILE_TYPE_UNKNOWN;
  }
  // An unknown kind thus comes with NO_ERROR, while a failed call answers the same value with its
  // error set.
  Succeed();
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FILE_TYPE_CHAR : FILE_TYPE_UNKNOWN;
}

bool GetFileSizeEx(HANDLE handle, std::uint64_t* size) {
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return false;
  std::uint64_t found = 0;
  if (!FileSize(*file, &found)) return false;
  if (size != nullptr) *size = found;
  return Succeed();
}

std::uint32_t GetFileSize(HANDLE handle, std::uint32_t* high) {
  std::uint64_t size = 0;
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (high != nullptr) *high = static_cast<std::uint32_t>(size >> 32);
  // As with SetFilePointer, a low half equal to INVALID_FILE_SIZE is told from a failure by the
  // last error.
  return static_cast<std::uint32_t>(size);
}

bool SetEndOfFile(HANDLE handle) {
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return false;
  if (!file->writable) return Fail(ERROR_ACCESS_DENIED);
  if (!file->positioned) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> hold(file->pointer_lock);
  // A larger value would turn negative as an off_t.
  if (file->pointer > static_cast<std::uint64_t>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  // With the pointer at 100, a longer file is cut to 100 bytes and a shorter one grows to 100 with
  // zeros. The pointer stays.
  if (ftruncate(file->file.fd, static_cast<off_t>(file->pointer)) != 0) return FailWithErrno();
  NoteEdit(file->file.fd);
  return Succeed();
}

// The number is refused from here on, but a call still running in another thread keeps the file
// until it returns.
bool CloseHandle(HANDLE handle) { return RemoveOpenFile(handle) != nullptr && Succeed(); }

std::string HandlePath(HANDLE handle) {
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return {};
  // Lets a caller tell an empty path from an unknown handle.
  Succeed();
  return file->path;
}

}  // namespace platform
