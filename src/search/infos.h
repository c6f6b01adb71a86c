#pragma once
// Match infos, the lines a search writes for each match:
//
//   "file" 0000000012: 0000000015: shown text
//
// with the offsets of the first and the last byte of the match. They are
// taken apart here again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace search {

struct MatchInfo {
  std::string_view file;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The file name and both offsets; nullopt without a closing quote followed
// by the two offsets' ": " fields. File names may hold quotes: the name
// ends at the first quote that is followed by a blank, ten or more digits,
// ": ", ten or more digits and ": ". An info not of that form is read by the
// older rule: the name ends at its first quote, the start offset is the ten
// characters before the next ": ", the end offset the ten after it.
std::optional<MatchInfo> ParseMatchInfo(std::string_view info);

// The file name alone, which needs only the closing quote.
std::optional<std::string_view> MatchInfoFileName(std::string_view info);

// The bytes of the file from `start` to `end` inclusive as they are now
// (an end beyond the file is cut to its last byte, a start at or beyond it
// gives ""); when no file of that name can be read, the same range of the
// value of the REXX variable of that name. nullopt when neither exists.
std::optional<std::string> CurrentMatchText(const MatchInfo& info);

// What changestring does with an info, its search and its replacement
// string: the bytes the info names (after the adjustment) are replaced,
// the file rewritten crash-safely. The range first moves to the first match
// of the search string inside it, when there is one. False, with the file
// untouched, for a range that is reversed, negative or beyond the file, an
// empty or unreadable file, or a failed rewrite.
struct ChangeRequest {
  std::string_view info;
  std::string_view search;
  std::string_view replacement;
  std::int64_t adjustment = 0;
};
bool ChangeMatchedText(const ChangeRequest& request);

// A decimal number with an optional sign, saturating at the 64-bit limits;
// 0 for anything else.
std::int64_t ParseOffsetShift(std::string_view text);

}  // namespace search
