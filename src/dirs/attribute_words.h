#pragma once
// The words by which getfiledirattributes reports attribute bits and
// setfiledirattributes changes them. Pure conversions, no file access.
#include <cstdint>
#include <string>
#include <string_view>

namespace dirs {

// A word list as the functions match it: upper case with a blank at each
// end, so that " HIDDEN " is found and NOTHIDDEN does not count as HIDDEN.
struct WordList {
  std::string padded;
};
WordList MakeWordList(std::string_view words);
bool HasWord(const WordList& list, std::string_view keyword);

// One attribute as getfiledirattributes reports it, in reporting order.
struct ReportedAttribute {
  std::uint32_t bit;
  const char* keyword;     // selects it in a word list
  const char* when_set;    // reported while the bit is set
  const char* when_clear;  // reported while it is clear
};
inline constexpr std::size_t kReportedCount = 7;
extern const ReportedAttribute kReportedAttributes[kReportedCount];

// The reported words of `attributes`, blank-separated: every attribute, or,
// with a list, only those whose keyword it names.
std::string ReportedWords(std::uint32_t attributes);
std::string ReportedWords(std::uint32_t attributes, const WordList& list);

// The attributes a word list asks for, starting from `current`: the list
// NORMAL alone (any case) replaces everything by NORMAL; otherwise clearing
// keywords apply before setting ones, so a setting keyword wins, and bits
// no word names (the directory bit) stay as they are.
std::uint32_t AppliedWords(std::uint32_t current, std::string_view words);

}  // namespace dirs
