// The archive format: writing entries and walking an archive's buffer.
#include "search/archive.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace search {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// All the field's digits are read; anything else, or a value beyond 64 bits,
// is no size.
std::optional<std::uint64_t> ParseSize(std::string_view field) {
  if (field.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Content ends with CR LF; an archive that ends right after the content, or
// after its CR, lost only the frame, not a byte of the file.
bool EndsEntry(std::string_view rest) { return kLineEnd.starts_with(rest.substr(0, 2)); }

// The entry at `p`, and the position after it; nullopt when it is broken.
std::optional<std::size_t> ReadEntry(std::string_view archive, std::size_t p,
                                     ArchiveEntry& entry) {
  const std::size_t blank = archive.find(' ', p);
  if (blank == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> size = ParseSize(archive.substr(p, blank - p));
  const std::size_t name_end = archive.find(kLineEnd, blank + 1);
  if (!size || name_end == std::string_view::npos) return std::nullopt;
  const std::size_t content = name_end + kLineEnd.size();
  if (*size > archive.size() - content) return std::nullopt;
  const std::size_t end = content + static_cast<std::size_t>(*size);
  if (!EndsEntry(archive.substr(end))) return std::nullopt;
  entry.name = archive.substr(blank + 1, name_end - blank - 1);
  entry.content = archive.substr(content, end - content);
  return std::min(end + kLineEnd.size(), archive.size());
}

std::string EntryHeader(std::string_view name, std::uint64_t size) {
  std::string header = std::to_string(size);
  header += ' ';
  header += name;
  header += kLineEnd;
  return header;
}

}  // namespace

ArchiveWalk ParseArchive(std::string_view archive) {
  ArchiveWalk walk;
  std::size_t p = 0;
  while (p < archive.size()) {
    // Line ends between entries are passed over, as they always were.
    if (IsLineEnd(archive[p])) {
      ++p;
      continue;
    }
    ArchiveEntry entry;
    const std::optional<std::size_t> next = ReadEntry(archive, p, entry);
    if (!next) {
      walk.intact = false;
      break;
    }
    if (IsStorableName(entry.name)) walk.entries.push_back(entry);
    p = *next;
  }
  return walk;
}

bool IsStorableName(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("\r\n\0", 3)) == name.npos;
}

std::string FormatEntry(std::string_view name, std::string_view content) {
  std::string entry = EntryHeader(name, content.size());
  entry += content;
  entry += kLineEnd;
  return entry;
}

bool WriteEntry(platform::HANDLE out, std::string_view name, std::string_view content) {
  return platform::WriteAll(out, EntryHeader(name, content.size())) &&
         platform::WriteAll(out, content) && platform::WriteAll(out, kLineEnd);
}

}  // namespace search
