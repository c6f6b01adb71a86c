#include "search/search_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "files/lines.h"

namespace search {
namespace {

// A pattern of one literal is searched block by block through a buffer of
// this size, so that the text stays in the cache; other patterns need the
// whole text at once.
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

// Called with each match: its start and end (exclusive) in the text and
// the prepared bytes from its start, at most kShownLimit of them.
using FoundVisitor = std::function<bool(std::uint64_t, std::uint64_t, std::string_view)>;

std::string_view Shown(std::string_view hay, std::size_t start, std::size_t end) {
  return hay.substr(start, std::min(end - start, kShownLimit));
}

// A file that cannot be read whole is skipped, never searched short.
void SearchWholeText(files::ReadableFile& file, const SearchPlan& plan, const Extent& extent,
                     bool case_sensitive, const FoundVisitor& visit) {
  const auto text_size = static_cast<std::size_t>(extent.count);
  const std::size_t hay_size = text_size + (extent.whole ? 1 : 0);
  const std::unique_ptr<char[]> bytes(new (std::nothrow) char[hay_size]);
  if (!bytes || files::ReadAt(file, extent.base, bytes.get(), text_size) != text_size) return;
  PrepareBytes(bytes.get(), text_size, case_sensitive);
  if (extent.whole) bytes[text_size] = static_cast<char>(kEndOfFileMark);
  const std::string_view hay(bytes.get(), hay_size);
  MatchText(plan, hay, text_size, [&](std::size_t start, std::size_t end) {
    return visit(start, end, Shown(hay, start, end));
  });
}

// The same rules for one literal: leftmost matches that never overlap,
// each found in the buffer that holds it; the last bytes of a block stay
// for a match that goes on in the next.
void StreamLiteral(files::ReadableFile& file, const Piece& piece, const Extent& extent,
                   bool case_sensitive, const FoundVisitor& visit) {
  const std::size_t m = piece.literal.size();
  const std::size_t block = std::max(kBlockSize, 2 * m);
  // + the mark; a small file takes no more than it needs.
  const std::size_t capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(block, extent.count)) + 1;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) return;
  const std::uint64_t text_size = extent.count;
  std::uint64_t buffer_start = 0, read = 0, resume = 0;
  std::size_t filled = 0;
  while (true) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity - 1 - filled, text_size - read));
    if (files::ReadAt(file, extent.base + read, buffer.get() + filled, want) != want) return;
    PrepareBytes(buffer.get() + filled, want, case_sensitive);
    filled += want;
    read += want;
    const bool last = read == text_size;
    std::size_t hay_size = filled;
    if (last && extent.whole) buffer[hay_size++] = static_cast<char>(kEndOfFileMark);
    const std::string_view hay(buffer.get(), hay_size);
    // Bytes before the last match's end were searched in the block before.
    std::size_t from = static_cast<std::size_t>(std::max(resume, buffer_start) - buffer_start);
    while (resume < text_size) {
      const std::size_t at = FindLiteral(piece, hay, from);
      if (at == std::string_view::npos) break;
      const std::uint64_t start = buffer_start + at;
      const std::uint64_t end = std::min(start + m, text_size);
      if (!visit(start, end, Shown(hay, at, static_cast<std::size_t>(at + (end - start))))) return;
      resume = end;
      from = at + m;
    }
    if (last || resume >= text_size) return;
    const std::uint64_t keep_from =
        std::max(buffer_start + filled - std::min(filled, m - 1), resume);
    const auto keep = static_cast<std::size_t>(buffer_start + filled - keep_from);
    std::memmove(buffer.get(), buffer.get() + (filled - keep), keep);
    buffer_start = keep_from;
    filled = keep;
  }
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
  const FoundVisitor visit = [&](std::uint64_t start, std::uint64_t end, std::string_view shown) {
    return on_match(file, *extent, start, end, shown);
  };
  if (plan.pieces.size() == 1 && plan.pieces[0].kind == PieceKind::kLiteral)
    StreamLiteral(file, plan.pieces[0], *extent, case_sensitive, visit);
  else
    SearchWholeText(file, plan, *extent, case_sensitive, visit);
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
