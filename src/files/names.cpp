#include "files/names.h"

#include <cstdint>

#include "platform/files.h"

namespace files {
namespace {

bool IsAbsolute(const std::string& name) { return !name.empty() && name.front() == '/'; }

// Only whether something matches: no attribute reads, which every line
// call in a loop would pay for.
bool Exists(const std::string& name) {
  platform::WIN32_FIND_DATA entry;
  const platform::HANDLE search =
      platform::FindFirstFile(name, &entry, platform::FindDetail::kTypeOnly);
  if (search == platform::INVALID_HANDLE_VALUE) return false;
  platform::FindClose(search);
  return true;
}

// The name as given when absolute, else in the current directory; empty
// when the current directory cannot be had. A full name beyond the limit is
// refused rather than cut, since a cut name would name another file.
std::string FullName(const std::string& name) {
  std::string full = name;
  if (!IsAbsolute(name)) {
    std::string directory = platform::GetCurrentDirectory();
    if (directory.empty()) return {};
    if (directory.back() == '/') directory.pop_back();
    full = directory + "/" + name;
  }
  return full.size() <= kNameLimit ? full : std::string();
}

// Creates a missing file without changing an existing one's content.
bool OpenForWriting(const std::string& full) {
  const platform::HANDLE file = platform::CreateFile(
      full, platform::GENERIC_READ | platform::GENERIC_WRITE,
      platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_ALWAYS);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  std::uint64_t end = 0;
  platform::SetFilePointerEx(file, 0, &end, platform::FILE_END);
  platform::SetEndOfFile(file);
  platform::CloseHandle(file);
  return true;
}

// Where the file part begins: after the last "/", one trailing "/" aside.
// The root "/" keeps its "/" as the directory part.
std::size_t FilePartStart(const std::string& full) {
  if (full.size() < 2) return full.size();
  const std::size_t slash = full.rfind('/', full.size() - 2);
  return slash == std::string::npos ? 0 : slash + 1;
}

// The existing file or directory: in the current directory, then along
// $PATH when allowed. `file_part` receives where its file part begins.
std::string FindExisting(const std::string& name, Search search, std::size_t& file_part) {
  std::string full = FullName(name);
  if (!full.empty() && Exists(full)) {
    file_part = FilePartStart(full);
    return full;
  }
  // A relative name needs the current directory even for the search.
  if (search != Search::kAlsoPath || IsAbsolute(name) || platform::GetCurrentDirectory().empty())
    return {};
  full = platform::SearchPath(name, &file_part);
  return full.size() <= kNameLimit ? full : std::string();
}

}  // namespace

std::string ResolveFileName(const std::string& given, ResolveMode mode, Search search) {
  const std::string name = given.substr(0, kNameLimit);
  if (name.empty()) return {};
  if (mode == ResolveMode::kForWriting) {
    const std::string full = FullName(name);
    return !full.empty() && OpenForWriting(full) ? full : std::string();
  }
  std::size_t file_part = 0;
  const std::string full = FindExisting(name, search, file_part);
  if (full.empty()) return {};
  if (mode == ResolveMode::kDirectoryPart) return full.substr(0, file_part);
  if (mode == ResolveMode::kFilePart) return full.substr(file_part);
  return full;
}

std::string WritingName(const std::string& name) {
  return name.empty() || name.size() > kNameLimit ? std::string() : FullName(name);
}

bool SplitAppendMarker(std::string& name) {
  const auto strip = [&name] {
    while (!name.empty() && name.back() == ' ') name.pop_back();
  };
  strip();
  const bool append = !name.empty() && name.back() == '+';
  if (append) {
    name.pop_back();
    strip();
  }
  return append;
}

// Output goes only into a regular file: a FIFO without a reader would take
// a small output into nowhere and block a large one for ever, and a device
// is no file to list into. The kind is known before anything is emptied.
platform::HANDLE OpenOutputFile(std::string name, std::string* resolved) {
  const bool append = SplitAppendMarker(name);
  const std::string full = ResolveFileName(name, ResolveMode::kForWriting);
  if (resolved != nullptr) *resolved = full;
  if (full.empty()) return platform::INVALID_HANDLE_VALUE;
  const platform::HANDLE file = platform::CreateFile(
      full, platform::GENERIC_READ | platform::GENERIC_WRITE,
      platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING);
  if (file == platform::INVALID_HANDLE_VALUE) return file;
  const bool ready = platform::GetFileType(file) == platform::FILE_TYPE_DISK &&
                     (append ? platform::SetFilePointerEx(file, 0, nullptr, platform::FILE_END)
                             : platform::SetEndOfFile(file));
  if (!ready) {
    platform::CloseHandle(file);
    return platform::INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace files
