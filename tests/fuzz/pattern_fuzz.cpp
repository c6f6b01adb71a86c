// libFuzzer target: any bytes as a search or replacement string, compiled,
// expanded and matched over a small text. Besides the sanitizers' checks,
// the matches must lie inside the text, in order and without overlaps.
//
// Input: one byte of flags (bit 0: case switch off), two bytes of pattern
// length (big-endian), the pattern, then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "search/pattern.h"
#include "search/search_match.h"
#include "windows/keys.h"

namespace {

constexpr std::size_t kTextLimit = 4096;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void MatchOver(const search::Pattern& pattern, std::string_view text, bool whole) {
  const search::SearchPlan plan = search::PlanSearch(pattern);
  std::string hay(text);
  if (whole) hay += static_cast<char>(search::kEndOfFileMark);
  std::size_t previous_end = 0;
  std::size_t count = 0;
  search::MatchText(plan, hay, text.size(), [&](std::size_t start, std::size_t end) {
    Check(start >= previous_end && start <= end && end <= text.size());
    // Only a match that takes the end-of-file mark alone is empty.
    Check(end > start || (whole && start == text.size()));
    Check(++count <= text.size() + 1);
    previous_end = end;
    const std::string info =
        search::FormatMatchInfo("f", start, end - 1, hay.substr(start, end - start));
    Check(info.size() >= 28);
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool case_sensitive = (data[0] & 1) == 0;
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
  MatchOver(expanded, text, true);
  MatchOver(expanded, text, false);
  Check(search::ExpandReplacement(pattern).size() <= search::kPatternLimit);
  return 0;
}
