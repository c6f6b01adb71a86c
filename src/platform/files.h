#pragma once
// Files and directories with the meanings of the Win32 file interface the
// package was written against, over Linux. Names are native paths: "/"
// separates components and a name is absolute when it begins with "/"; there
// are no drive letters. Names keep their case.
//
// Handles come from the layer's own table of open files, never raw
// descriptors: a number the layer did not hand out, or one already closed,
// is refused (ERROR_INVALID_HANDLE) and touches nothing. Share modes are
// honoured between all handles of the package in every process, with
// open-file-description locks on the file.
//
// Every call sets the calling thread's last error (GetLastError).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace platform {

using HANDLE = std::int32_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Access, sharing and creation of CreateFile.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t FILE_SHARE_READ = 1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 2;
inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;

// Attribute bits.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr std::uint32_t FILE_ATTRIBUTE_COMPRESSED = 0x800;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// File pointer moves.
inline constexpr std::uint32_t FILE_BEGIN = 0;
inline constexpr std::uint32_t FILE_CURRENT = 1;
inline constexpr std::uint32_t FILE_END = 2;
inline constexpr std::uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr std::uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

// The calling thread's error of its last platform call.
APIRET GetLastError();
void SetLastError(APIRET error);

// --- Open files ------------------------------------------------------------

// Opens or creates a regular file (other kinds open too, a FIFO never
// waiting for its other end). INVALID_HANDLE_VALUE on failure, with
// ERROR_SHARING_VIOLATION when another package handle's share mode, or
// this open's, forbids it. New files get 0666 less the umask; `attributes`
// other than NORMAL are kept as with SetFileAttributes. Access to a file
// whose read-only attribute is set is never granted for writing, whoever
// asks (root included).
HANDLE CreateFile(const std::string& name, std::uint32_t access, std::uint32_t share,
                  std::uint32_t creation, std::uint32_t attributes = FILE_ATTRIBUTE_NORMAL);
// Reads up to `count` bytes at the pointer; *read is 0 at the end of the file.
bool ReadFile(HANDLE file, void* buffer, std::uint32_t count, std::uint32_t* read);
bool WriteFile(HANDLE file, const void* buffer, std::uint32_t count, std::uint32_t* written);
// WriteFile of all the bytes, of any length; false when not all were written.
bool WriteAll(HANDLE file, std::string_view bytes);
// Moves the pointer by the 64-bit distance (low part, and high part when
// given) from the start, the current position or the end; answers the low
// 32 bits of the new position (the high ones in *distance_high), or
// INVALID_SET_FILE_POINTER with the last error set. A position before the
// start fails and leaves the pointer.
std::uint32_t SetFilePointer(HANDLE file, std::int32_t distance, std::int32_t* distance_high,
                             std::uint32_t method);
// 64-bit forms for the package's own engines.
bool SetFilePointerEx(HANDLE file, std::int64_t distance, std::uint64_t* new_position,
                      std::uint32_t method);
bool GetFileSizeEx(HANDLE file, std::uint64_t* size);
// What kind of file a handle holds. FILE_TYPE_DISK is a regular file only:
// devices, block devices included, are FILE_TYPE_CHAR, so that the text
// functions can refuse them; FIFOs and sockets are FILE_TYPE_PIPE.
inline constexpr std::uint32_t FILE_TYPE_UNKNOWN = 0;
inline constexpr std::uint32_t FILE_TYPE_DISK = 1;
inline constexpr std::uint32_t FILE_TYPE_CHAR = 2;
inline constexpr std::uint32_t FILE_TYPE_PIPE = 3;
std::uint32_t GetFileType(HANDLE file);
// Cuts or extends the file at the pointer.
bool SetEndOfFile(HANDLE file);
// The low 32 bits of the size (the high ones in *high when given), or
// INVALID_FILE_SIZE.
std::uint32_t GetFileSize(HANDLE file, std::uint32_t* high);
bool CloseHandle(HANDLE file);
// The path a handle was opened with (empty for an unknown handle).
std::string HandlePath(HANDLE file);

// --- Whole files -----------------------------------------------------------

// Removes a file, never a directory. Refused for a read-only file and for a
// file that a package handle holds in any process (a sharing violation).
bool DeleteFile(const std::string& name);
// Copies the content, the mode bits and the kept attributes. With
// `fail_if_exists` an existing destination fails (ERROR_FILE_EXISTS). A copy
// onto the source itself (same device and inode) fails and touches nothing.
// The destination is written completely or left as it was.
bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists);
// Renames without replacing; across file systems the file is copied and the
// source removed. Fails when `to` exists.
bool MoveFile(const std::string& from, const std::string& to);

// Rewrites a file so that it is always either as it was or completely new,
// even if the process is killed at any point. `fill` writes the new content
// into `out` (a handle open for writing on a new file) and answers false to
// abandon the edit. Policy:
//  - the name is followed through symbolic links: the link's target is
//    edited and the link stays;
//  - the new copy is made beside the target, exclusively, mode 0600 until it
//    replaces it; it is flushed, given the target's mode (and owner where the
//    process may) and renamed, under a random name, over the target; the
//    directory is flushed;
//  - where a rename would change what users rely on (several hard links, an
//    owner that cannot be kept, another program having the target open),
//    where no copy can be made or named beside the target, or where a
//    package handle holds the target with a share mode that allows writing,
//    the new content is made first and then written over the target in
//    place, under a journal of the old bytes that the next open of the file
//    puts back if the process is killed meanwhile (no journal where none can
//    be made beside the target);
//  - the edit holds the target's edit lock (LockForEdit);
//  - a read-only target, or one held by a package handle that does not share
//    writing, is refused.
// False when the target was left as it was.
bool RewriteFile(const std::string& target, const std::function<bool(HANDLE out)>& fill);
// RewriteFile with a content in memory; creates the file when it is missing.
bool WriteFileAtomically(const std::string& name, std::string_view content);
// RewriteFile that also makes a missing file (links followed), whole or not
// at all: a `fill` that fails, or a full disk, leaves no file behind.
bool WriteWholeFile(const std::string& name, const std::function<bool(HANDLE out)>& fill);

// The package's lock on edits of one file (links followed), for edits that
// read the old content before they replace it: held from before the read
// until the new content is in place, it makes such edits in every process
// and thread follow one another. Taken again inside, by the same thread, it
// is a no-op (RewriteFile, CopyFile and WriteFileAtomically take it
// themselves). It vanishes with a killed holder. No lock is taken (and the
// edit goes on as before) where the file is missing or not regular, cannot
// be opened for writing, keeps no locks, or where another program locks
// it. A waiter that gets the lock of a file replaced meanwhile takes the
// lock of the file the name now leads to.
class EditLock {
 public:
  EditLock() = default;
  EditLock(EditLock&& other) noexcept;
  EditLock& operator=(EditLock&& other) noexcept;
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;
  ~EditLock();
  bool held() const { return fd_ >= 0; }

 private:
  friend EditLock LockForEdit(const std::string& name);
  void Release();
  int fd_ = -1;
};
EditLock LockForEdit(const std::string& name);

// --- Attributes and times --------------------------------------------------

// Directory from the file type; read-only when the owner write bit is clear;
// hidden, archive, system and temporary kept in an extended attribute (a name
// beginning with "." also counts as hidden); NORMAL alone when none of the
// others applies. INVALID_FILE_ATTRIBUTES when the name does not exist.
std::uint32_t GetFileAttributes(const std::string& name);
// Setting read-only clears the write bits, clearing it gives back the
// owner's write bit; the kept bits are written first. False where the file
// system cannot keep them (the mode bits are still set).
bool SetFileAttributes(const std::string& name, std::uint32_t attributes);

// 100-nanosecond intervals since 1601-01-01 UTC, in two halves.
struct FILETIME {
  std::uint32_t dwLowDateTime = 0;
  std::uint32_t dwHighDateTime = 0;
};
struct SYSTEMTIME {
  std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  std::uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};
// Local time is the local time at the file time's own date (daylight saving
// as it was then), as `ls -l` shows it.
// Each conversion looks the time zone up again (a status call of its file)
// unless told it was just refreshed: a walk converting many times refreshes
// it once with RefreshTimeZone.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local, bool refresh_zone = true);
void RefreshTimeZone();
bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* out);

// --- Directory searches -------------------------------------------------------

// One entry of a directory search. Times: creation is the birth time
// (status change time where there is none).
struct WIN32_FIND_DATA {
  std::uint32_t dwFileAttributes = 0;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  std::uint32_t nFileSizeHigh = 0, nFileSizeLow = 0;  // 0 for directories
  std::string cFileName;           // the entry's name, no directory
  std::string cAlternateFileName;  // always empty: there are no short names
};
// `pattern` is a path whose last component may hold "*" and "?" (matched
// case-sensitively; "*.*" matches every name). "." and ".." are delivered
// for a pattern that matches them, with the directory attribute alone.
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches.
// kTypeOnly fills in the name and the directory attribute alone (other
// entries read as FILE_ATTRIBUTE_NORMAL), for walks that need no more: it
// takes the type the directory reports and asks for a name's status only
// for a link or an unknown type, so a name gone since the directory was
// read may still be delivered.
enum class FindDetail { kFull, kTypeOnly };
HANDLE FindFirstFile(const std::string& pattern, WIN32_FIND_DATA* entry,
                     FindDetail detail = FindDetail::kFull);
// False with ERROR_NO_MORE_FILES at the end.
bool FindNextFile(HANDLE search, WIN32_FIND_DATA* entry);
bool FindClose(HANDLE search);
// True when the name itself is a symbolic link (not followed): a search
// entry reports a link's target, so walks ask this before descending.
bool IsSymbolicLink(const std::string& name);

// Which file a name reaches, links followed: two names with the same
// identity are one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentifyFile(const std::string& name);

// --- Names and directories ------------------------------------------------

// "$TMPDIR" (an empty one counts as unset) or "/tmp", with a trailing "/".
std::string GetTempPath();
// Creates a new file exclusively in `directory`, named from up to three
// characters of `prefix` (cut on a UTF-8 character boundary), a unique
// hexadecimal number and ".tmp"; with `unique` not 0 that number is used and
// nothing is created. Files made here end with 0666 less the umask. Answers
// the number used (0 on failure) and the full name in *name.
std::uint32_t GetTempFileName(const std::string& directory, const std::string& prefix,
                              std::uint32_t unique, std::string* name);
// Looks for `name` in the current directory, then along $PATH. The full
// name found, with the offset of its file part in *file_part; empty when it
// is nowhere.
std::string SearchPath(const std::string& name, std::size_t* file_part);
// The name made absolute against the current directory, with "." and ".."
// resolved lexically (no file system access); empty when the current
// directory cannot be had.
std::string GetFullPathName(const std::string& name);
// The current directory; empty when it cannot be had (removed, or too long).
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& name);
bool CreateDirectory(const std::string& name);
// Refused for a directory that is not empty and for the current directory.
bool RemoveDirectory(const std::string& name);

// The roots of the mounted real file systems (no proc, sysfs, cgroup and the
// like), each with a trailing "/", the root "/" first, the octal escapes of
// /proc/self/mounts decoded.
std::vector<std::string> GetLogicalDriveStrings();
inline constexpr std::uint32_t DRIVE_UNKNOWN = 0;
inline constexpr std::uint32_t DRIVE_NO_ROOT_DIR = 1;
inline constexpr std::uint32_t DRIVE_REMOVABLE = 2;
inline constexpr std::uint32_t DRIVE_FIXED = 3;
inline constexpr std::uint32_t DRIVE_REMOTE = 4;
inline constexpr std::uint32_t DRIVE_CDROM = 5;
inline constexpr std::uint32_t DRIVE_RAMDISK = 6;
// The kind of file system mounted at `root`; DRIVE_NO_ROOT_DIR when `root`
// is not a mount point.
std::uint32_t GetDriveType(const std::string& root);

// True when a program other than the package has the file open for writing
// or reading (a write lease is refused) or a package handle holds it.
bool FileInUseElsewhere(const std::string& name);

// The name made absolute against the current directory, without touching
// the file system beyond that; empty when the current directory is unknown.
std::string AbsolutePath(const std::string& name);

}  // namespace platform
