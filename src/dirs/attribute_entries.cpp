// REXX entries for a file's or directory's attribute bits, as words.
#include <string>

#include "dirs/attribute_words.h"
#include "frame/entry.h"
#include "platform/files.h"

// "" for a missing name. A word list given, even an empty one, selects
// which words are reported.
KORVAN_FUNCTION(getfiledirattributes, {.min_args = 1, .max_args = 2}) {
  const std::uint32_t attributes = platform::GetFileAttributes(args[0]);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return std::string();
  if (!args.given(1)) return dirs::ReportedWords(attributes);
  return dirs::ReportedWords(attributes, dirs::MakeWordList(args[1]));
}

// "1" also where the bits that Linux has no place for cannot be kept, and
// for NOTHIDDEN on a name beginning with ".", which stays hidden.
KORVAN_FUNCTION(setfiledirattributes, {.min_args = 2, .max_args = 2}) {
  const std::uint32_t current = platform::GetFileAttributes(args[0]);
  if (current == platform::INVALID_FILE_ATTRIBUTES) return "1";
  const std::uint32_t wanted = dirs::AppliedWords(current, args[1]);
  return platform::SetFileAttributes(args[0], wanted) ? "0" : "1";
}
