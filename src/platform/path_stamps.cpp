/*
 * Reduces a path to values that can be compared between two moments: a record of its statx fields,
 * or one 64-bit hash over a directory and its entries. Nothing is remembered here, so the caller
 * keeps the earlier result. A stamp follows a symbolic link, while the hash takes a linked entry
 * as the link itself.
 */
#include "platform/path_stamps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

std::int64_t Nanoseconds(const statx_timestamp& time) {
  return time.tv_sec * 1000000000LL + time.tv_nsec;
}

std::uint64_t Mix(std::uint64_t digest, std::uint64_t value) {
  // FNV-1a over the value's bytes.
  for (int i = 0; i < 8; ++i) {
    digest ^= (value >> (8 * i)) & 0xFF;
    digest *= 1099511628211ULL;
  }
  return digest;
}

std::uint64_t MixText(std::uint64_t digest, const char* text) {
  for (; *text != '\0'; ++text) {
    digest ^= static_cast<unsigned char>(*text);
    digest *= 1099511628211ULL;
  }
  // Eight zero bytes close the name, so its end cannot blend into what is mixed next.
  return Mix(digest, 0);
}

std::uint64_t MixStat(std::uint64_t digest, const struct stat& info) {
  digest = Mix(digest, info.st_ino);
  digest = Mix(digest, info.st_mode);
  digest = Mix(digest, static_cast<std::uint64_t>(info.st_size));
  digest = Mix(digest, static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ULL +
                           static_cast<std::uint64_t>(info.st_mtim.tv_nsec));
  return Mix(digest, static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000000000ULL +
                         static_cast<std::uint64_t>(info.st_ctim.tv_nsec));
}

}  // namespace

std::optional<PathStamp> StampPath(const std::string& path, bool with_access) {
  struct statx info{};
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(AT_FDCWD, path.c_str(), 0, mask, &info) != 0) return std::nullopt;
  PathStamp stamp;
  stamp.attributes = GetFileAttributes(path);
  // Not every file system records a birth time; the mask tells, and the change time stands in.
  stamp.created = Nanoseconds((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime);
  if (with_access) stamp.accessed = Nanoseconds(info.stx_atime);
  stamp.written = Nanoseconds(info.stx_mtime);
  stamp.size = info.stx_size;
  return stamp;
}

std::uint64_t DirectoryDigest(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // fdopendir takes the descriptor over only on success; after that closedir closes it.
    close(fd);
    return 0;
  }
  std::uint64_t digest = 14695981039346656037ULL;
  struct stat info{};
  if (fstat(fd, &info) == 0) digest = MixStat(digest, info);
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    digest = MixText(digest, entry->d_name);
    // An entry removed since readdir still counts by its name.
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) digest = MixStat(digest, info);
  }
  closedir(dir);
  // 0 is reserved for an unreadable directory, so a real digest of 0 becomes 1.
  return digest == 0 ? 1 : digest;
}

}  // namespace platform
