#include "platform/files.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  const std::string dir = cwd;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Not built yet: each answers as a failed call.
std::string GetTempPath() { return "/tmp/"; }
std::uint32_t GetTempFileName(const std::string&, const std::string&, std::uint32_t,
                              std::string* name) {
  if (name != nullptr) name->clear();
  return 0;
}
std::string SearchPath(const std::string&, std::size_t* file_part) {
  if (file_part != nullptr) *file_part = 0;
  return {};
}
std::string GetFullPathName(const std::string&) { return {}; }
std::string GetCurrentDirectory() { return {}; }
bool SetCurrentDirectory(const std::string&) { return false; }
bool CreateDirectory(const std::string&) { return false; }
bool RemoveDirectory(const std::string&) { return false; }

}  // namespace platform
