#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

std::string DirectoryOf(const std::string& name) {
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool DeleteFile(const std::string& name) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!S_ISLNK(st.st_mode) && ReadOnly(st)) return false;
  return unlink(name.c_str()) == 0;
}

bool WriteFileAtomically(const std::string& name, std::string_view content) {
  struct stat st {};
  const bool exists = stat(name.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || ReadOnly(st))) return false;
  std::string temp = DirectoryOf(name) + "/.korvan-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  const mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
  const bool written = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temp.c_str(), name.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}


// Not built yet: each answers as a failed call.
APIRET GetLastError() { return NO_ERROR; }
void SetLastError(APIRET) {}
HANDLE CreateFile(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
  return INVALID_HANDLE_VALUE;
}
bool ReadFile(HANDLE, void*, std::uint32_t, std::uint32_t* read) {
  if (read != nullptr) *read = 0;
  return false;
}
bool WriteFile(HANDLE, const void*, std::uint32_t, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  return false;
}
std::uint32_t SetFilePointer(HANDLE, std::int32_t, std::int32_t*, std::uint32_t) {
  return INVALID_SET_FILE_POINTER;
}
bool SetFilePointerEx(HANDLE, std::int64_t, std::uint64_t*, std::uint32_t) { return false; }
bool GetFileSizeEx(HANDLE, std::uint64_t*) { return false; }
bool SetEndOfFile(HANDLE) { return false; }
std::uint32_t GetFileSize(HANDLE, std::uint32_t*) { return INVALID_FILE_SIZE; }
bool CloseHandle(HANDLE) { return false; }
std::string HandlePath(HANDLE) { return {}; }
bool CopyFile(const std::string&, const std::string&, bool) { return false; }
bool MoveFile(const std::string&, const std::string&) { return false; }
bool RewriteFile(const std::string&, const std::function<bool(HANDLE)>&) { return false; }
bool FileInUseElsewhere(const std::string&) { return false; }

}  // namespace platform
