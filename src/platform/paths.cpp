#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/errno_internal.h"
#include "platform/files_internal.h"
#include "platform/files.h"

namespace platform {
namespace {

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

// The current directory however long; empty with errno set when there is
// none (removed, or unreachable from this process's root).
std::string CurrentDirectory() {
  const std::unique_ptr<char, FreeDeleter> cwd(getcwd(nullptr, 0));
  if (cwd == nullptr) return {};
  return cwd.get();
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// An absolute name with empty, "." and ".." components resolved by text
// alone; ".." at the root stays at the root.
std::string Normalize(const std::string& absolute) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  // "dir/" still names the directory as the caller wrote it.
  if (absolute.back() == '/') out += '/';
  return out;
}

bool IsFileOrDirectory(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs{"."};
  const char* path = std::getenv("PATH");
  std::string rest = path == nullptr ? "" : path;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    // An empty entry is the current directory, which comes first anyway.
    if (end > start) dirs.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

std::size_t FilePartOffset(const std::string& full) {
  if (full.size() < 2) return full.size();
  const std::size_t slash = full.rfind('/', full.size() - 2);
  return slash == std::string::npos ? 0 : slash + 1;
}


// The length of the well-formed UTF-8 sequence at `at`, or 1 for a byte
// that begins none, which then counts as a character of its own.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 1;
  unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (length == 1 || at + length > text.size()) return 1;
  if (byte(at + 1) < low || byte(at + 1) > high) return 1;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
  }
  return length;
}

constexpr std::size_t kPrefixCharacters = 3;

std::string TempPrefix(const std::string& prefix) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < kPrefixCharacters && end < prefix.size(); ++n) {
    end += SequenceLength(prefix, end);
  }
  return prefix.substr(0, end);
}

std::string TempName(const std::string& directory, const std::string& prefix,
                     std::uint32_t unique) {
  char number[16];
  std::snprintf(number, sizeof number, "%X", unique);
  return Join(directory, TempPrefix(prefix) + number + ".tmp");
}

// Generated numbers have four hexadecimal digits at most, as on the
// original; each call starts at a different one, and processes start apart.
constexpr std::uint32_t kUniqueRange = 0xFFFF;

std::uint32_t FirstCandidate() {
  static std::atomic<std::uint32_t> calls{0};
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto seed = static_cast<std::uint32_t>(now.tv_nsec / 1000) ^
                    static_cast<std::uint32_t>(getpid()) * 2654435761u;
  return seed + calls.fetch_add(1) * 7919u;
}

// The next number of the cycle 1..kUniqueRange after `number`.
std::uint32_t NextCandidate(std::uint32_t number) { return number % kUniqueRange + 1; }

}  // namespace

std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  const std::string dir = CurrentDirectory();
  if (dir.empty()) return {};
  return Join(dir, name);
}

std::string GetCurrentDirectory() {
  std::string dir = CurrentDirectory();
  SetLastError(dir.empty() ? FileErrorOf(errno) : NO_ERROR);
  return dir;
}

bool SetCurrentDirectory(const std::string& name) {
  if (chdir(name.c_str()) != 0) {
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : FileErrorOf(errno));
    return false;
  }
  SetLastError(NO_ERROR);
  return true;
}

std::string GetFullPathName(const std::string& name) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  std::string absolute = name;
  if (name.front() != '/') {
    const std::string dir = CurrentDirectory();
    if (dir.empty()) {
      SetLastError(FileErrorOf(errno));
      return {};
    }
    absolute = Join(dir, name);
  }
  SetLastError(NO_ERROR);
  return Normalize(absolute);
}

std::string SearchPath(const std::string& name, std::size_t* file_part) {
  if (file_part != nullptr) *file_part = 0;
  std::vector<std::string> candidates;
  if (!name.empty() && name.front() == '/') {
    candidates.push_back(name);
  } else if (!name.empty()) {
    for (const std::string& dir : SearchDirectories()) candidates.push_back(Join(dir, name));
  }
  for (const std::string& candidate : candidates) {
    const std::string full = GetFullPathName(candidate);
    if (full.empty() || !IsFileOrDirectory(full)) continue;
    if (file_part != nullptr) *file_part = FilePartOffset(full);
    SetLastError(NO_ERROR);
    return full;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return {};
}

bool CreateDirectory(const std::string& name) {
  // mkdir applies the umask to 0777 itself.
  if (mkdir(name.c_str(), 0777) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : FileErrorOf(errno));
    return false;
  }
  SetLastError(NO_ERROR);
  return true;
}

bool RemoveDirectory(const std::string& name) {
  struct stat target {};
  struct stat current {};
  if (stat(name.c_str(), &target) != 0) return FailWithErrno();
  if (!S_ISDIR(target.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // Linux would remove an empty current directory; the original refuses,
  // since the process holds it.
  if (stat(".", &current) == 0 && current.st_dev == target.st_dev &&
      current.st_ino == target.st_ino) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  if (rmdir(name.c_str()) != 0) {
    if (errno == EEXIST) errno = ENOTEMPTY;
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : FileErrorOf(errno));
    return false;
  }
  SetLastError(NO_ERROR);
  return true;
}

std::string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir == nullptr || *dir == '\0' ? "/tmp" : dir;
  if (path.back() != '/') path += '/';
  SetLastError(NO_ERROR);
  return path;
}

std::uint32_t GetTempFileName(const std::string& directory, const std::string& prefix,
                              std::uint32_t unique, std::string* name) {
  if (name != nullptr) name->clear();
  if (unique != 0) {
    if (name != nullptr) *name = TempName(directory, prefix, unique);
    SetLastError(NO_ERROR);
    return unique;
  }
  std::uint32_t number = NextCandidate(FirstCandidate());
  for (std::uint32_t tries = 0; tries < kUniqueRange; ++tries, number = NextCandidate(number)) {
    const std::string candidate = TempName(directory, prefix, number);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : FileErrorOf(errno));
      return 0;
    }
    // Made private, then opened to what a file of the user's gets.
    fchmod(fd, NewFileMode());
    close(fd);
    if (name != nullptr) *name = candidate;
    SetLastError(NO_ERROR);
    return number;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace platform
