// The attribute words: reporting order, word-list matching, and how a list
// changes the bits.
#include "dirs/attribute_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace dirs {
namespace {

// These tables pin the two directions between attribute bits and words. ReportedWords turns bits
// into words, either all of them or those a word list picks, and AppliedWords turns current bits
// and a list into new bits. The two do not mirror each other: TEMPORARY can be set by a list but
// is never reported, while Directory and Compressed are reported but a list does not set them.
constexpr std::uint32_t kReadOnly = platform::FILE_ATTRIBUTE_READONLY;
constexpr std::uint32_t kHidden = platform::FILE_ATTRIBUTE_HIDDEN;
constexpr std::uint32_t kSystem = platform::FILE_ATTRIBUTE_SYSTEM;
constexpr std::uint32_t kDirectory = platform::FILE_ATTRIBUTE_DIRECTORY;
constexpr std::uint32_t kArchive = platform::FILE_ATTRIBUTE_ARCHIVE;
constexpr std::uint32_t kNormal = platform::FILE_ATTRIBUTE_NORMAL;
constexpr std::uint32_t kTemporary = platform::FILE_ATTRIBUTE_TEMPORARY;
constexpr std::uint32_t kCompressed = platform::FILE_ATTRIBUTE_COMPRESSED;

// Each of the seven words appears once per row, with Not in front when its bit is clear. The
// fourth row also has the temporary bit, which adds no word.
TEST(AttributeWords, EveryWordInReportingOrder) {
  struct Case {
    std::uint32_t attributes;
    const char* words;
  } cases[] = {
      {kNormal, "NotArchive NotCompressed NotDirectory NotHidden Normal NotReadOnly NotSystem"},
      {kArchive | kReadOnly,
       "Archive NotCompressed NotDirectory NotHidden NotNormal ReadOnly NotSystem"},
      {kDirectory | kHidden,
       "NotArchive NotCompressed Directory Hidden NotNormal NotReadOnly NotSystem"},
      {kCompressed | kSystem | kTemporary,
       "NotArchive Compressed NotDirectory NotHidden NotNormal NotReadOnly System"},
      {kArchive | kCompressed | kDirectory | kHidden | kNormal | kReadOnly | kSystem,
       "Archive Compressed Directory Hidden Normal ReadOnly System"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportedWords(c.attributes), c.words) << std::hex << c.attributes;
  }
}

// The same bits, read-only and temporary, meet every list. "readonly hidden" gives "NotHidden
// ReadOnly": the hidden bit is clear, and Hidden is reported before ReadOnly whatever the order in
// the list.
TEST(AttributeWords, ListSelectsWordsKeepingReportingOrder) {
  struct Case {
    const char* list;
    const char* words;
  } cases[] = {
      {"readonly hidden", "NotHidden ReadOnly"},
      {"SYSTEM archive Directory", "NotArchive NotDirectory NotSystem"},
      {"  normal   compressed ", "NotCompressed NotNormal"},
      {"NOTHIDDEN READONLYX HIDDEN2", ""},  // near-misses are not keywords
      {"TEMPORARY", ""},                    // never reported
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportedWords(kReadOnly | kTemporary, MakeWordList(c.list)), c.words) << c.list;
  }
}

// Bits that the list does not name stay. Read-only and system with "NOTREADONLY hidden" lose
// read-only, gain hidden and keep system. A list that is exactly NORMAL, in any case, replaces the
// whole value; with a blank or another word beside it, it changes nothing itself.
TEST(AttributeWords, ListChangesBits) {
  struct Case {
    std::uint32_t current;
    const char* list;
    std::uint32_t wanted;
  } cases[] = {
      {kReadOnly | kSystem, "NOTREADONLY hidden", kHidden | kSystem},
      {kDirectory | kArchive, "normal", kNormal},  // even the directory bit goes
      {kDirectory | kArchive, "NoRmAl", kNormal},
      {kArchive, "NORMAL HIDDEN", kArchive | kHidden},      // not NORMAL alone
      {kArchive, " NORMAL", kArchive},                      // nor this: NORMAL never sets
      {kNormal, "ARCHIVE NOTARCHIVE", kNormal | kArchive},  // setting wins
      {kHidden, "HIDDEN NOTHIDDEN", kHidden},
      {kDirectory | kHidden, "notsystem notarchive nothidden", kDirectory},
      {kNormal, "temporary system readonly", kNormal | kTemporary | kSystem | kReadOnly},
      {kDirectory | kReadOnly, "DIRECTORY NOTDIRECTORY COMPRESSED NOTNORMAL X",
       kDirectory | kReadOnly},
      {kTemporary, "NOTTEMPORARY", kTemporary},
      {kSystem, "NOTSYSTEMS", kSystem},
      {kSystem, "", kSystem},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppliedWords(c.current, c.list), c.wanted) << c.list;
  }
}

}  // namespace
}  // namespace dirs
