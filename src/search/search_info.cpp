// The match info line.
#include <cstdint>
#include <string>

#include "search/pattern.h"

namespace search {
namespace {

// Offsets in match infos have at least this many digits.
constexpr std::size_t kOffsetDigits = 10;

std::string Padded(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Zeros go in front, so 1234 becomes 0000001234; a longer number is kept whole.
  if (digits.size() < kOffsetDigits) digits.insert(0, kOffsetDigits - digits.size(), '0');
  return digits;
}

}  // namespace

std::string FormatMatchInfo(std::string_view file, std::uint64_t start, std::uint64_t end,
                            std::string_view matched) {
  std::string info = "\"";
  info += file;
  info += "\" " + Padded(start) + ": " + Padded(end) + ": ";
  // The limit counts bytes of the match, so a dropped NUL still uses one up.
  for (const char c : matched.substr(0, kShownLimit)) {
    if (c == '\r')
      info += "{CR}";
    else if (c == '\n')
      info += "{LF}";
    else if (c != '\0')
      info += c;
  }
  // With inclusive ends, 0 to 99 is 100 bytes and gets no mark. When end is one before start, the
  // unsigned difference would wrap, hence the first test.
  if (end >= start && end - start >= kShownLimit) info += "{...}";
  return info;
}

}  // namespace search
