/*
 * Turns attribute bits into blank-separated words and word lists back into bits, by walking
 * constant tables. Both directions match through the same padded list: MakeWordList folds and pads
 * the caller's text once, and HasWord then looks for each table keyword in it. No state is kept
 * between calls.
 */
#include "dirs/attribute_words.h"

#include "platform/files.h"
#include "platform/text.h"

namespace dirs {
namespace {

struct Keyword {
  const char* word;
  std::uint32_t bit;
};

constexpr Keyword kClearingKeywords[] = {
    {"NOTARCHIVE", platform::FILE_ATTRIBUTE_ARCHIVE},
    {"NOTHIDDEN", platform::FILE_ATTRIBUTE_HIDDEN},
    {"NOTREADONLY", platform::FILE_ATTRIBUTE_READONLY},
    {"NOTSYSTEM", platform::FILE_ATTRIBUTE_SYSTEM},
};

constexpr Keyword kSettingKeywords[] = {
    {"ARCHIVE", platform::FILE_ATTRIBUTE_ARCHIVE},     {"HIDDEN", platform::FILE_ATTRIBUTE_HIDDEN},
    {"READONLY", platform::FILE_ATTRIBUTE_READONLY},   {"SYSTEM", platform::FILE_ATTRIBUTE_SYSTEM},
    {"TEMPORARY", platform::FILE_ATTRIBUTE_TEMPORARY},
};

// The blank goes before a word, and only when text is there already, so the result never starts or
// ends with one.
void AppendWord(std::string& text, const ReportedAttribute& attribute, std::uint32_t attributes) {
  if (!text.empty()) text += ' ';
  text += (attributes & attribute.bit) != 0 ? attribute.when_set : attribute.when_clear;
}

}  // namespace

// Reports follow the order of this table. The keywords must stay in upper case, because they are
// compared with a list that MakeWordList has folded.
const ReportedAttribute kReportedAttributes[kReportedCount] = {
    {platform::FILE_ATTRIBUTE_ARCHIVE, "ARCHIVE", "Archive", "NotArchive"},
    {platform::FILE_ATTRIBUTE_COMPRESSED, "COMPRESSED", "Compressed", "NotCompressed"},
    {platform::FILE_ATTRIBUTE_DIRECTORY, "DIRECTORY", "Directory", "NotDirectory"},
    {platform::FILE_ATTRIBUTE_HIDDEN, "HIDDEN", "Hidden", "NotHidden"},
    {platform::FILE_ATTRIBUTE_NORMAL, "NORMAL", "Normal", "NotNormal"},
    {platform::FILE_ATTRIBUTE_READONLY, "READONLY", "ReadOnly", "NotReadOnly"},
    {platform::FILE_ATTRIBUTE_SYSTEM, "SYSTEM", "System", "NotSystem"},
};

WordList MakeWordList(std::string_view words) {
  return WordList{" " + platform::AsciiUpper(words) + " "};
}

// The keyword is compared as it stands, so it must be in upper case. Only blanks part words:
// "HIDDEN,SYSTEM" pads to " HIDDEN,SYSTEM " and holds neither keyword.
bool HasWord(const WordList& list, std::string_view keyword) {
  std::string needle;
  needle.reserve(keyword.size() + 2);
  needle += ' ';
  needle += keyword;
  needle += ' ';
  return list.padded.find(needle) != std::string::npos;
}

std::string ReportedWords(std::uint32_t attributes) {
  std::string text;
  for (const ReportedAttribute& attribute : kReportedAttributes) {
    AppendWord(text, attribute, attributes);
  }
  return text;
}

// The list only selects: "hidden archive" on a file with just the archive bit gives "Archive
// NotHidden", in table order, and a word given twice is reported once.
std::string ReportedWords(std::uint32_t attributes, const WordList& list) {
  std::string text;
  for (const ReportedAttribute& attribute : kReportedAttributes) {
    if (HasWord(list, attribute.keyword)) AppendWord(text, attribute, attributes);
  }
  return text;
}

std::uint32_t AppliedWords(std::uint32_t current, std::string_view words) {
  // Compares the whole text, before any splitting. In "NORMAL HIDDEN" the word NORMAL is in
  // neither table, so it has no effect and only the hidden bit is set.
  if (platform::EqualsNoCase(words, "NORMAL")) return platform::FILE_ATTRIBUTE_NORMAL;
  const WordList list = MakeWordList(words);
  std::uint32_t attributes = current;
  for (const Keyword& keyword : kClearingKeywords) {
    if (HasWord(list, keyword.word)) attributes &= ~keyword.bit;
  }
  for (const Keyword& keyword : kSettingKeywords) {
    if (HasWord(list, keyword.word)) attributes |= keyword.bit;
  }
  return attributes;
}

}  // namespace dirs
