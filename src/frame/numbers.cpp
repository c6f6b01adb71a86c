#include "frame/numbers.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace frame {
namespace {

// The magnitude and sign, the magnitude capped just above any 32-bit value.
std::int64_t ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kCap = std::int64_t{1} << 33;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(kCap, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}

}  // namespace

std::int32_t ParseLong(std::string_view text) {
  const std::int64_t value = ReadDecimal(text);
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < lo ? lo : value > hi ? hi : value);
}

// As strtoul did on 32 bits: a minus sign negates modulo 2^32, and anything
// out of range gives the largest value.
std::uint32_t ParseUnsigned(std::string_view text) {
  const std::int64_t value = ReadDecimal(text);
  constexpr std::int64_t hi = std::numeric_limits<std::uint32_t>::max();
  if (value > hi || value < -hi) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::uint64_t ParseDigits64(std::string_view text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace frame
