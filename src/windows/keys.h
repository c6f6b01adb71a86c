#pragma once
// The key syntax: plain characters, key names in braces ({TAB}, {F4}),
// modifiers ({SHIFT}) that hold over the next key, and the pattern tokens
// "{...", {n} and {n,m} that searches read with the same parser.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace windows {

struct KeyName {
  std::string_view name;
  std::uint8_t code;  // the virtual-key code
};

inline constexpr std::size_t kKeyNameCount = 101;
// The first entries of the table are the modifiers.
inline constexpr std::size_t kModifierCount = 9;

// Order matters: the modifiers come first, and a lookup by code takes the
// first entry with that code.
extern const std::array<KeyName, kKeyNameCount> KeyNameTable;

// Codes of the pattern markers among the table's entries and tokens.
inline constexpr std::int16_t kNoToken = -1;
inline constexpr std::int16_t kWildcardCode = 0xF0;
inline constexpr std::int16_t kRepetitionCode = 0xF3;

struct KeyToken {
  std::int16_t code = kNoToken;
  // Characters to skip beyond the one the caller steps over itself; for a
  // held modifier the whole token's length.
  std::size_t consumed = 0;
  bool hold = false;
  // The numbers of {n} and {n,m}, saturating at 32 bits.
  std::uint32_t first = 0;
  std::uint32_t second = 1;
};

// The token that `text` begins with, if any. Key names are matched without
// regard to case, closing brace included ({F1} is not the start of {F10}).
// "{..." is a token only when a "}" follows somewhere; braces holding only
// digits and commas, {} included, are a repetition token.
KeyToken ParseKeyToken(std::string_view text);

// The first entry whose code is `code`; nullptr when there is none.
const KeyName* FindKeyByCode(std::uint8_t code);

}  // namespace windows
