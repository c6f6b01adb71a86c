#pragma once
// Cheap looks at a path, compared between two moments: what the watchers
// decide on.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The find record's fields of one path: attributes, creation, access and
// write times (nanoseconds), size. The name is the path's own and never
// differs.
struct PathStamp {
  std::uint32_t attributes = 0;
  std::int64_t created = 0, accessed = 0, written = 0;
  std::uint64_t size = 0;
  bool operator==(const PathStamp&) const = default;
};

// nullopt when the path does not exist. Without `with_access` the access
// time stays 0.
std::optional<PathStamp> StampPath(const std::string& path, bool with_access);

// A digest of the directory and each of its entries (name, inode, mode,
// size, write and change times; never access times), from one read of the
// directory and an lstat of each entry; 0 when it cannot be read.
std::uint64_t DirectoryDigest(const std::string& path);

}  // namespace platform
