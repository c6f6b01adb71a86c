#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/attributes_internal.h"
#include "platform/errno_internal.h"
#include "platform/filetime_internal.h"
#include "platform/files.h"

namespace platform {
namespace {

// Search handles never collide with the file table's handles.
constexpr HANDLE kFirstSearchHandle = 0x40000001;

// The names are read whole at the start, so entries that vanish while the
// caller walks the list are skipped instead of breaking the walk.
// Each entry's path is prefix + name + suffix.
struct Search {
  std::string prefix;  // the directory with its "/", or "" for the current one
  std::vector<std::string> names;
  std::string suffix;  // the trailing "/" of a name given without wildcards
  std::size_t next = 0;
  FindDetail detail = FindDetail::kFull;
  // The directory's own word on each name's type (DT_*), where it gave one.
  std::vector<unsigned char> types;
};

struct SearchTable {
  std::mutex lock;
  std::map<HANDLE, Search> searches;
  HANDLE next = kFirstSearchHandle;
};

SearchTable& Table() {
  static SearchTable& table = *new SearchTable;
  return table;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string::npos; }

// "*" and "?" only; every other character stands for itself.
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";  // every name, as on the original
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void SetTimes(const struct statx& st, WIN32_FIND_DATA* entry) {
  const statx_timestamp& created = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
  entry->ftCreationTime = FileTimeFromUnix(created.tv_sec, created.tv_nsec);
  entry->ftLastAccessTime = FileTimeFromUnix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  entry->ftLastWriteTime = FileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
}

// A type-only entry from the directory's own type, without a status call:
// only a link (whose target decides) or an unknown type needs one.
bool TypeFromDirectory(const std::string& name, unsigned char type, WIN32_FIND_DATA* entry) {
  if (type == DT_UNKNOWN || type == DT_LNK) return false;
  *entry = WIN32_FIND_DATA{};
  entry->cFileName = name;
  entry->dwFileAttributes = type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  return true;
}

// The entry `name` found at `path`; false when it is gone. A symbolic link
// reports its target, or itself when it dangles.
bool MakeEntry(const std::string& path, const std::string& name, FindDetail detail,
               WIN32_FIND_DATA* entry) {
  struct statx st {};
  const unsigned kWanted =
      detail == FindDetail::kFull ? STATX_BASIC_STATS | STATX_BTIME : STATX_TYPE;
  if (statx(AT_FDCWD, path.c_str(), 0, kWanted, &st) != 0 &&
      statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &st) != 0) {
    return false;
  }
  const bool dots = name == "." || name == "..";
  *entry = WIN32_FIND_DATA{};
  entry->cFileName = name;
  if (detail == FindDetail::kTypeOnly) {
    entry->dwFileAttributes = S_ISDIR(st.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    return true;
  }
  entry->dwFileAttributes = dots ? FILE_ATTRIBUTE_DIRECTORY : AttributesOf(path, st.stx_mode);
  SetTimes(st, entry);
  if (!S_ISDIR(st.stx_mode)) {
    entry->nFileSizeHigh = static_cast<std::uint32_t>(st.stx_size >> 32);
    entry->nFileSizeLow = static_cast<std::uint32_t>(st.stx_size);
  }
  return true;
}

// Delivers the next entry still there; false at the end.
bool DeliverNext(Search& search, WIN32_FIND_DATA* entry) {
  while (search.next < search.names.size()) {
    const std::size_t at = search.next++;
    const std::string& name = search.names[at];
    if (search.detail == FindDetail::kTypeOnly && at < search.types.size() &&
        TypeFromDirectory(name, search.types[at], entry)) {
      return true;
    }
    if (MakeEntry(search.prefix + name + search.suffix, name, search.detail, entry)) return true;
  }
  return false;
}

// The names in the directory `prefix` that `pattern` matches, "." and ".." first and
// the rest in byte order, so listings come out the same every time.
bool ReadMatches(const std::string& prefix, std::string_view pattern, Search* search) {
  DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
  if (dir == nullptr) return false;
  std::vector<std::pair<std::string, unsigned char>> found;
  while (const dirent* item = readdir(dir)) {
    if (Matches(pattern, item->d_name)) found.emplace_back(item->d_name, item->d_type);
  }
  closedir(dir);
  const auto rank = [](const std::string& name) { return name == "." ? 0 : name == ".." ? 1 : 2; };
  std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
    return rank(a.first) != rank(b.first) ? rank(a.first) < rank(b.first) : a.first < b.first;
  });
  search->names.reserve(found.size());
  search->types.reserve(found.size());
  for (auto& [name, type] : found) {
    search->names.push_back(std::move(name));
    search->types.push_back(type);
  }
  return true;
}

// A name without wildcards is that one entry, looked up directly: its
// directory need not be readable. The trailing "/" stays in the path looked
// up, so "file/" finds nothing, but not in the entry's name.
Search SingleEntry(const std::string& pattern) {
  const std::size_t end = pattern.find_last_not_of('/');
  if (end == std::string::npos) return Search{"", {"/"}, "", 0, FindDetail::kFull, {}};  // the root
  const std::size_t start = pattern.rfind('/', end) + 1;  // npos + 1 is 0
  return Search{pattern.substr(0, start), {pattern.substr(start, end + 1 - start)},
                pattern.substr(end + 1), 0, FindDetail::kFull, {}};
}

HANDLE After(HANDLE handle) { return handle == INT32_MAX ? kFirstSearchHandle : handle + 1; }

HANDLE Register(Search search) {
  SearchTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  while (table.searches.count(table.next) != 0) table.next = After(table.next);
  const HANDLE handle = table.next;
  table.next = After(handle);
  table.searches.emplace(handle, std::move(search));
  return handle;
}

}  // namespace

HANDLE FindFirstFile(const std::string& pattern, WIN32_FIND_DATA* entry, FindDetail detail) {
  if (entry == nullptr || pattern.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::size_t slash = pattern.rfind('/');
  const std::string last = pattern.substr(slash + 1);  // npos + 1 is 0
  Search search;
  if (!HasWildcard(last)) {
    search = SingleEntry(pattern);
  } else {
    search.prefix = pattern.substr(0, slash + 1);
    if (!ReadMatches(search.prefix, last, &search)) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : FileErrorOf(errno));
      return INVALID_HANDLE_VALUE;
    }
  }
  search.detail = detail;
  if (!DeliverNext(search, entry)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(NO_ERROR);
  return Register(std::move(search));
}

bool FindNextFile(HANDLE handle, WIN32_FIND_DATA* entry) {
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  SearchTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  const auto found = table.searches.find(handle);
  if (found == table.searches.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const bool delivered = DeliverNext(found->second, entry);
  SetLastError(delivered ? NO_ERROR : ERROR_NO_MORE_FILES);
  return delivered;
}

bool FindClose(HANDLE handle) {
  SearchTable& table = Table();
  const std::lock_guard<std::mutex> hold(table.lock);
  if (table.searches.erase(handle) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  SetLastError(NO_ERROR);
  return true;
}

bool IsSymbolicLink(const std::string& name) {
  struct stat st {};
  const bool link = lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  SetLastError(NO_ERROR);
  return link;
}

std::optional<FileIdentity> IdentifyFile(const std::string& name) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace platform
