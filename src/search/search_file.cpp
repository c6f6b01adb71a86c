#include "search/search_file.h"

#include <cstring>
#include <optional>

#include "files/lines.h"

namespace search {
namespace {

// Patterns are searched block by block through a buffer of this size, so
// that the text stays in the cache and no file is read whole.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// The bytes searched: `count` bytes from file offset `base`.
struct Extent {
  std::uint64_t base = 0;
  std::uint64_t count = 0;
  bool whole = false;  // the whole file: the end-of-file mark follows
};

std::optional<Extent> ExtentOf(std::uint64_t size, SearchRange range) {
  if (size == 0 || size >= SIZE_MAX / 2) return std::nullopt;
  const std::uint64_t end = range.end == 0 ? size - 1 : range.end;
  Extent extent{0, size, false};
  if (range.start <= end && end < size) extent = {range.start, end - range.start + 1, false};
  extent.whole = extent.base == 0 && extent.count == size;
  return extent;
}

// a-z become A-Z, eight bytes at a time; bytes from 128 on stay.
void FoldLetters(char* bytes, std::size_t count) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const std::uint64_t low7 = word & (0x7F * kOnes);
    const std::uint64_t from_a = low7 + (0x80 - 'a') * kOnes;      // top bit: >= 'a'
    const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;  // top bit: > 'z'
    const std::uint64_t letters = (from_a ^ past_z) & ~word & (0x80 * kOnes);
    word ^= letters >> 2;  // the 0x20 bit
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < count; ++i)
    if (bytes[i] >= 'a' && bytes[i] <= 'z') bytes[i] = static_cast<char>(bytes[i] - 'a' + 'A');
}

// NULs read as blanks; with the case switch off, letters are folded.
void PrepareBytes(char* bytes, std::size_t count, bool case_sensitive) {
  char* const end = bytes + count;
  for (char* p = bytes; p < end; ++p) {
    p = static_cast<char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    *p = ' ';
  }
  if (!case_sensitive) FoldLetters(bytes, count);
}

// Calls `on_match(file, extent, start, end, shown)` for each match of the
// file, offsets in the text.
template <typename OnMatch>
void ForEachMatch(const std::string& name, const SearchPlan& plan, SearchRange range,
                  bool case_sensitive, OnMatch on_match) {
  if (plan.pieces.empty()) return;
  files::ReadableFile file;
  if (!files::OpenReadable(name, file)) return;
  const std::optional<Extent> extent = ExtentOf(file.size, range);
  if (!extent) return;
  const BlockReader read = [&](std::uint64_t offset, char* into, std::size_t count) {
    if (files::ReadAt(file, extent->base + offset, into, count) != count) return false;
    PrepareBytes(into, count, case_sensitive);
    return true;
  };
  StreamText(plan, extent->count, extent->whole, kBlockSize, read,
             [&](std::uint64_t start, std::uint64_t end, std::string_view shown) {
               return on_match(file, *extent, start, end, shown);
             });
}

}  // namespace

std::uint64_t SearchFile(const std::string& file, const SearchPlan& plan, SearchRange range,
                         std::uint64_t limit, bool case_sensitive, const InfoSink& sink) {
  std::uint64_t found = 0;
  ForEachMatch(
      file, plan, range, case_sensitive,
      [&](files::ReadableFile& readable, const Extent& extent, std::uint64_t start,
          std::uint64_t end, std::string_view shown) {
        ++found;
        std::string own_case;
        // With the case switch off the info shows the file's own case.
        if (!case_sensitive) {
          own_case.resize(shown.size());
          own_case.resize(
              files::ReadAt(readable, extent.base + start, own_case.data(), shown.size()));
          shown = own_case;
        }
        // A match that ends at the mark has nothing before its end:
        // its end offset is one before its start.
        return sink(FormatMatchInfo(file, extent.base + start, extent.base + end - 1, shown)) &&
               (limit == 0 || found < limit);
      });
  return found;
}

std::optional<FoundMatch> FirstMatchInFile(const std::string& file, const Pattern& pattern,
                                           std::uint64_t range_start, std::uint64_t range_end) {
  std::optional<FoundMatch> first;
  ForEachMatch(file, PlanSearch(pattern), {range_start, range_end}, SearchCaseSensitive(),
               [&](files::ReadableFile&, const Extent& extent, std::uint64_t start,
                   std::uint64_t end, std::string_view) {
                 first = FoundMatch{extent.base + start, extent.base + end - 1};
                 return false;
               });
  return first;
}

}  // namespace search
