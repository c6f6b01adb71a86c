// libFuzzer target: any bytes as a search or replacement string, compiled,
// expanded and matched over a small text. Besides the sanitizers' checks,
// the matches must lie inside the text, in order and without overlaps, and
// the text streamed in small blocks must give the same matches.
//
// Input: one byte of flags (bit 0: case switch off, bits 1-4: the block
// size less one), two bytes of pattern length (big-endian), the pattern,
// then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/pattern.h"
#include "search/search_match.h"
#include "windows/keys.h"

namespace {

constexpr std::size_t kTextLimit = 4096;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Found {
  std::uint64_t start, end;
  std::string shown;
  bool operator==(const Found&) const = default;
};

void StreamOver(const search::SearchPlan& plan, std::string_view text, bool whole,
                std::size_t block, const std::vector<Found>& expected) {
  std::vector<Found> got;
  search::StreamText(
      plan, text.size(), whole, block,
      [&](std::uint64_t offset, char* into, std::size_t count) {
        Check(offset + count <= text.size());
        text.copy(into, count, static_cast<std::size_t>(offset));
        return true;
      },
      [&](std::uint64_t start, std::uint64_t end, std::string_view shown) {
        got.push_back({start, end, std::string(shown)});
        return true;
      });
  Check(got == expected);
}

void MatchOver(const search::Pattern& pattern, std::string_view text, bool whole,
               std::size_t block) {
  const search::SearchPlan plan = search::PlanSearch(pattern);
  std::string hay(text);
  if (whole) hay += static_cast<char>(search::kEndOfFileMark);
  std::size_t previous_end = 0;
  std::size_t count = 0;
  std::vector<Found> found;
  search::MatchText(plan, hay, text.size(), [&](std::size_t start, std::size_t end) {
    Check(start >= previous_end && start <= end && end <= text.size());
    // Only a match that takes the end-of-file mark alone is empty.
    Check(end > start || (whole && start == text.size()));
    Check(++count <= text.size() + 1);
    previous_end = end;
    const std::string info =
        search::FormatMatchInfo("f", start, end - 1, hay.substr(start, end - start));
    Check(info.size() >= 28);
    found.push_back({start, end, hay.substr(start, std::min(end - start, search::kShownLimit))});
    return true;
  });
  StreamOver(plan, text, whole, block, found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool case_sensitive = (data[0] & 1) == 0;
  const std::size_t block = 1 + ((data[0] >> 1) & 15);
  const std::size_t length = std::min<std::size_t>(size - 3, (std::size_t{data[1]} << 8) | data[2]);
  const std::string_view pattern(reinterpret_cast<const char*>(data + 3), length);
  std::string_view text(reinterpret_cast<const char*>(data + 3 + length), size - 3 - length);
  text = text.substr(0, kTextLimit);

  // The compiler reads tokens everywhere; here only at the first places.
  for (std::size_t i = 0; i < std::min<std::size_t>(pattern.size(), 256); ++i) {
    const windows::KeyToken token = windows::ParseKeyToken(pattern.substr(i));
    Check(token.code == windows::kNoToken || i + token.consumed < pattern.size() + 1);
  }
  const search::Pattern expanded = search::ExpandPattern(
      search::CompilePattern(pattern, search::PatternMode::kSearch, case_sensitive),
      case_sensitive);
  Check(expanded.elements.size() <= search::kPatternLimit);
  MatchOver(expanded, text, true, block);
  MatchOver(expanded, text, false, block);
  Check(search::ExpandReplacement(pattern).size() <= search::kPatternLimit);
  return 0;
}
