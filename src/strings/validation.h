#pragma once
// String validation: strings tested against and cleaned by a set of
// characters, and checked against a format (type, length limits, number
// limits, places around the point). Plain operations; the REXX entries read
// the format from the caller's stem and write the outcome back.
//
// Characters are those of strings/characters.h, so a UTF-8 sequence in a set
// or a string is one character and lengths count characters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "strings/messages.h"

namespace strings {

// The mode, matched exactly, that makes the set the allowed characters
// (validatestringchars) or the removed ones (removestringchars).
inline constexpr std::string_view kSetMode = "1";

// With `every_in_set` every character of the text must occur in the set,
// else none may. The walk stops at the first character that fails; an empty
// text passes.
bool ValidateStringChars(std::string_view text, std::string_view set, bool every_in_set);
// The text without the characters that occur in the set (`remove_in_set`)
// or without those that do not.
std::string RemoveStringChars(std::string_view text, std::string_view set, bool remove_in_set);

enum class FormatType { kInteger, kDecimal, kAlphanumeric, kAlpha, kAnyChars, kSetMessage, kOther };

// The TYPE value compared after upper-casing; anything else, empty
// included, is kOther.
FormatType ParseFormatType(std::string_view type);

// Limits as the stem gives them; an empty value is a limit not given.
struct FormatLimits {
  std::optional<std::int32_t> min_length, max_length;
  std::optional<float> min_number, max_number;
  std::optional<std::int32_t> places_before, places_after;
};

struct FormatCheck {
  bool valid = true;
  std::optional<Message> failure;  // the first check that failed
  std::string new_string;          // the text without its invalid characters
  // The lower-limit checks were suspended and this text reached the limits.
  bool ignore_ended = false;
};

// Checks a text of type INTEGER, DECIMAL, ALPHANUMERIC, ALPHA or ANYCHARS;
// `ignore` suspends the lower-limit checks until the text reaches them.
// SETMESSAGE and unknown types check nothing: valid, empty new string.
FormatCheck CheckStringFormat(std::string_view text, FormatType type, const FormatLimits& limits,
                              bool ignore);

// A real number as the C library reads one in the C locale (leading blanks,
// an optional sign, digits with a fraction and an exponent, stopping at the
// first other character; no digits gives 0), kept in single precision.
// Out-of-range values become infinities or 0 as the conversion would.
float ReadReal(std::string_view text);

}  // namespace strings
