#include "dirs/directories.h"

#include "platform/files.h"

namespace dirs {
namespace {

// Trailing "/" go, but "/" itself is the root and stays.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsWritableDirectory(const std::string& path) {
  const std::uint32_t attributes = platform::GetFileAttributes(path);
  return attributes != platform::INVALID_FILE_ATTRIBUTES &&
         (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & platform::FILE_ATTRIBUTE_READONLY) == 0;
}

}  // namespace

bool IsDirectory(const std::string& path) {
  const std::string name = WithoutTrailingSlashes(path);
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return false;
  // Without a current directory relative names do not resolve, though the
  // kernel would still find "." in a removed one.
  if (name.front() != '/' && platform::GetCurrentDirectory().empty()) return false;
  const std::uint32_t attributes = platform::GetFileAttributes(name);
  return attributes != platform::INVALID_FILE_ATTRIBUTES &&
         (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// When the first attempt does not give a usable directory, every prefix
// ending before a "/" is created from the left: the missing parents first,
// then the directory itself. Prefixes that exist already fail harmlessly.
bool MakeDirectoryPath(const std::string& path) {
  platform::CreateDirectory(path);
  if (IsWritableDirectory(path)) return true;
  const std::string full = path.ends_with('/') ? path : path + "/";
  for (std::size_t slash = full.find('/', 1); slash != std::string::npos;
       slash = full.find('/', slash + 1))
    platform::CreateDirectory(full.substr(0, slash));
  return false;
}

}  // namespace dirs
