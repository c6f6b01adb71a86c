#pragma once
// Numbers in arguments: leading blanks, an optional sign, then the digits up
// to the first other character; no digits gives 0. Values saturate at the
// 32-bit limits, as the original's longs did (4294967297 never becomes 1).
#include <cstdint>
#include <string_view>

namespace frame {

std::int32_t ParseLong(std::string_view text);
std::uint32_t ParseUnsigned(std::string_view text);

// Offsets and sizes, which are 64-bit: the value of the digits at the start
// of `text` (no blanks, no sign), saturating at the largest 64-bit value;
// 0 when it does not begin with a digit.
std::uint64_t ParseDigits64(std::string_view text);

}  // namespace frame
