// String validation as tables: characters of UTF-8 and other bytes, sets,
// the format checks with their suspension of the lower limits, real numbers,
// and the message table with its reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/load_resets.h"
#include "strings/characters.h"
#include "strings/messages.h"
#include "strings/validation.h"

namespace {

using strings::FormatLimits;
using strings::FormatType;
using strings::Message;

// Checks the string functions mostly through tables of input and expected result, from the
// splitting of bytes into characters up to the format checks built on lengths, values and places.
// The format tests share one path: a row's limits are parsed from text, handed to
// CheckStringFormat with the row's text and suspension flag, and every field of the result is
// compared. The message table is state shared by the whole process, so the last test puts the
// defaults back through the reset it is checking.
TEST(Characters, Utf8SequencesCountOnceOtherBytesSingly) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // A well-formed sequence is one piece; where none starts, a single byte is taken and the reading
  // resumes at the next byte. So FF C3 A9 gives FF alone and then the two-byte character.
  const std::vector<Case> cases = {
      {"", {}},
      {"ab", {"a", "b"}},
      {"\xC3\xA9x", {"\xC3\xA9", "x"}},
      {"\xE2\x82\xAC", {"\xE2\x82\xAC"}},
      {"\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80", "!"}},
      {"\xC3", {"\xC3"}},                                      // cut short at the end
      {"\xE2\x82", {"\xE2", "\x82"}},                          // cut short
      {"\xC0\xAF", {"\xC0", "\xAF"}},                          // overlong
      {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},              // surrogate
      {"\xF4\x90\x80\x80", {"\xF4", "\x90", "\x80", "\x80"}},  // above U+10FFFF
      {"\xFF\xC3\xA9", {"\xFF", "\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const std::string_view piece : strings::SplitCharacters(c.text)) got.emplace_back(piece);
    EXPECT_EQ(got, c.expected) << "text of " << c.text.size() << " bytes";
    // The count has to agree with the split for malformed text as well, since lengths are measured
    // in these characters.
    EXPECT_EQ(strings::CountCharacters(c.text), c.expected.size());
  }
}

TEST(Characters, CutNeverSplitsACharacter) {
  // The literal is split because a hex escape takes every hex digit that follows, and the b would
  // otherwise become part of the last escape.
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC"
      "b";
  EXPECT_EQ(strings::CutToCharacters(text, 0), "");
  // The limit counts characters and not bytes: two characters here are three bytes, and three are
  // six.
  EXPECT_EQ(strings::CutToCharacters(text, 2), "a\xC3\xA9");
  EXPECT_EQ(strings::CutToCharacters(text, 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(strings::CutToCharacters(text, 9), text);
  std::string accents;
  for (int i = 0; i < 1100; ++i) accents += "\xC3\xA9";
  // Without a limit the cut is at 1023 characters, so 1100 accents of two bytes each leave 2046
  // bytes.
  EXPECT_EQ(strings::CutToCharacters(accents).size(), 1023u * 2);
}

// In mode one every character must be in the set; in the other mode none may be. What
// RemoveStringChars returns is the offending characters, not the cleaned text: for "a1b2" with the
// digits as set, mode one gives "ab" and the other mode "12". A text is therefore valid exactly
// when that result is empty, which holds for an empty text in both modes.
TEST(CharacterSets, ValidateAndRemove) {
  struct Case {
    std::string text, set;
    bool mode_one;
    bool valid;
    std::string removed;
  };
  // Both characters begin with the byte C3, so a set compared byte by byte would find part of one
  // in the other.
  const std::string e_acute = "\xC3\xA9", a_grave = "\xC3\xA0";
  const std::vector<Case> cases = {
      {"abc", "abcdef", true, true, ""},
      {"abc", "abcdef", false, false, "abc"},
      {"a1b2", "0123456789", true, false, "ab"},
      {"a1b2", "0123456789", false, false, "12"},
      {"", "abc", true, true, ""},
      {"", "abc", false, true, ""},
      {"xyz", "", false, true, ""},
      {"xyz", "", true, false, "xyz"},
      // A UTF-8 character of the set is one character, never its bytes.
      {"caf" + e_acute, "acf" + e_acute, true, true, ""},
      {"caf" + e_acute + a_grave, e_acute, true, false, "caf" + a_grave},
      {"caf" + e_acute + a_grave, e_acute, false, false, e_acute},
      {a_grave, e_acute, false, true, ""},
      {"\xC3", e_acute, true, false, "\xC3"},  // a lone lead byte is not the character
      {"a\xFF"
       "b\xC3",
       "\xFF\xC3", true, false, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" set \"" + c.set + "\" mode " + (c.mode_one ? "1" : "0"));
    EXPECT_EQ(strings::ValidateStringChars(c.text, c.set, c.mode_one), c.valid);
    EXPECT_EQ(strings::RemoveStringChars(c.text, c.set, c.mode_one), c.removed);
  }
}

// The longest leading number counts and the rest is ignored, so "1-2" is 1 and "2e" is 2, its
// exponent having no digits. Text without a leading number gives zero, and so do the words and the
// hexadecimal form that strtod would accept. Values too large become infinity: 1e39 is beyond a
// float, whose largest value is about 3.4e38. At the size of 123456789 floats lie 8 apart, and the
// nearest is 123456792.
TEST(ReadReal, CLibraryFormInSinglePrecision) {
  struct Case {
    std::string text;
    float expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"", 0.0f},
      {"abc", 0.0f},
      {"12", 12.0f},
      {"  -1.5x", -1.5f},
      {"+.25", 0.25f},
      {"5.", 5.0f},
      {".", 0.0f},
      {"-.", 0.0f},
      {"1e3", 1000.0f},
      {"1E-2", 0.01f},
      {"2e", 2.0f},
      {"2e+", 2.0f},
      {"1-2", 1.0f},
      {"+-5", 0.0f},
      {"inf", 0.0f},
      {"nan", 0.0f},
      {"0x10", 0.0f},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e400", inf},
      {"0.0001e401", inf},
      {"1e-400", 0.0f},
      {"123456789", 123456792.0f},
      {"\t7", 7.0f},
      {"1,5", 1.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(strings::ReadReal(c.text), c.expected) << c.text;
}

// Limits written as the stem gives them: "MIN=3 MINNUMBER=5".
FormatLimits Limits(const std::string& given) {
  // Limits that the text does not name keep the state a new FormatLimits has, so an empty text
  // stands for no limits given.
  FormatLimits limits;
  std::size_t at = 0;
  while (at < given.size()) {
    // After the last item find returns npos, which min brings down to the size. In "MIN=3
    // MINNUMBER=5" the items end at 5 and 17, and the next start, 18, ends the loop.
    const std::size_t end = std::min(given.find(' ', at), given.size());
    const std::string item = given.substr(at, end - at);
    const std::string name = item.substr(0, item.find('='));
    const std::string value = item.substr(item.find('=') + 1);
    // The whole name is compared, so MINNUMBER does not also set the minimum length. A name not
    // listed here is passed over silently, and a misspelt one in a row would leave its limit
    // unset.
    if (name == "MIN") limits.min_length = std::stoi(value);
    if (name == "MAX") limits.max_length = std::stoi(value);
    if (name == "MINNUMBER") limits.min_number = std::stof(value);
    if (name == "MAXNUMBER") limits.max_number = std::stof(value);
    if (name == "DECPLACEBEFORE") limits.places_before = std::stoi(value);
    if (name == "DECPLACEAFTER") limits.places_after = std::stoi(value);
    at = end + 1;
  }
  return limits;
}

constexpr std::optional<Message> kValid = std::nullopt;
constexpr auto kMin = Message::kMinLength, kMax = Message::kMaxLength;
constexpr auto kMinNumber = Message::kMinNumber, kMaxNumber = Message::kMaxNumber;
constexpr auto kBefore = Message::kPlacesBefore, kAfter = Message::kPlacesAfter;

struct FormatCase {
  std::string text;
  std::string limits;
  bool ignore;                     // the checks start suspended
  std::optional<Message> failure;  // none: valid
  std::string new_string;
  // True when a check that began suspended reached its lower limits; rows that begin unsuspended
  // expect false.
  bool ignore_ended;
};

// Each type of format runs its rows through here. The trace names the text and the limits, because
// the failure lines point at this loop and not at the row.
void RunFormatCases(FormatType type, const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" limits \"" + c.limits + "\"" +
                 (c.ignore ? " suspended" : ""));
    const strings::FormatCheck got =
        strings::CheckStringFormat(c.text, type, Limits(c.limits), c.ignore);
    // The flag and the failure must tell the same story: valid means that no message is named.
    EXPECT_EQ(got.valid, !c.failure.has_value());
    EXPECT_EQ(got.failure, c.failure);
    EXPECT_EQ(got.new_string, c.new_string);
    EXPECT_EQ(got.ignore_ended, c.ignore_ended);
  }
}

// Characters are checked first, then the length, then the value, and the first failure is the one
// reported: "1" with MIN=2 and MINNUMBER=5 fails on its length. Suspension silences only the lower
// limits, so a text that is too long or a number that is too large fails regardless.
TEST(CheckStringFormat, Integer) {
  // The new string keeps the characters that pass, also when the text is refused: "12a3" gives
  // "123". For the eleven-digit row, a value cut to 32 bits would be 1215752191, below the limit
  // of 1e10, and would pass by mistake.
  RunFormatCases(FormatType::kInteger,
                 {
                     // Invalid characters: the walk covers all, no other check follows.
                     {"12a3", "", false, Message::kBadInteger, "123", false},
                     {"-5", "", false, Message::kBadInteger, "5", false},
                     {"1x", "MIN=5", false, Message::kBadInteger, "1", false},
                     {"42", "", false, kValid, "42", false},
                     {"12", "MIN=3", false, kMin, "12", false},
                     {"12", "MIN=3", true, kValid, "12", false},
                     {"123", "MIN=3", true, kValid, "123", true},
                     {"1234", "MAX=3", true, kMax, "1234", false},
                     {"1", "MIN=2 MINNUMBER=5", false, kMin, "1", false},
                     {"4", "MINNUMBER=5", false, kMinNumber, "4", false},
                     {"5", "MINNUMBER=5", true, kValid, "5", true},
                     // Both lower limits given: both must be reached.
                     {"12", "MIN=2 MINNUMBER=50", true, kValid, "12", false},
                     {"60", "MIN=2 MINNUMBER=50", true, kValid, "60", true},
                     {"60", "MIN=3 MINNUMBER=50", true, kValid, "60", false},
                     // Neither lower limit: the suspension stays.
                     {"7", "MAX=3", true, kValid, "7", false},
                     {"101", "MAXNUMBER=100", false, kMaxNumber, "101", false},
                     {"101", "MAXNUMBER=100", true, kMaxNumber, "101", false},
                     // Beyond 32 bits the value is not cut to fit.
                     {"99999999999", "MAXNUMBER=1e10", false, kMaxNumber, "99999999999", false},
                     {"", "MIN=1", true, kValid, "", false},
                     {"", "MIN=0", true, kValid, "", true},
                     {"", "MIN=-1", false, kValid, "", false},
                 });
}

// Signs, digits and points are accepted in any order, so "+-1.2.3" passes the character check. The
// places before the point include the sign, which makes "-12.50" three places. Places must match
// exactly: one too few fails, or keeps a suspension going, and one too many always fails. The
// value is checked before the places, as "0.5" shows. Near 100 floats lie about 0.0000076 apart,
// so 100.000001 rounds to 100.
TEST(CheckStringFormat, Decimal) {
  RunFormatCases(FormatType::kDecimal,
                 {
                     {"1,5", "", false, Message::kBadDecimal, "15", false},
                     {"+-1.2.3", "", false, kValid, "+-1.2.3", false},
                     {"1.5", "DECPLACEAFTER=2", false, kAfter, "1.5", false},
                     {"1.50", "DECPLACEAFTER=2", false, kValid, "1.50", false},
                     {"-12.50", "DECPLACEBEFORE=3", false, kValid, "-12.50", false},
                     // Without a point the places before are the length, after are 0.
                     {"1234", "DECPLACEBEFORE=3", false, kBefore, "1234", false},
                     {"12", "DECPLACEAFTER=0", false, kValid, "12", false},
                     {"100.5", "MAXNUMBER=100", false, kMaxNumber, "100.5", false},
                     // Single precision: 100.000001 is 100.
                     {"100.000001", "MAXNUMBER=100", false, kValid, "100.000001", false},
                     {"-3.5", "MINNUMBER=-3", false, kMinNumber, "-3.5", false},
                     {"0.5", "MINNUMBER=1 DECPLACEAFTER=2", false, kMinNumber, "0.5", false},
                     {"1.5", "DECPLACEAFTER=2", true, kValid, "1.5", false},
                     {"1.50", "DECPLACEAFTER=2", true, kValid, "1.50", true},
                     // Places beyond the count end the suspension, then fail.
                     {"1.505", "DECPLACEAFTER=2", true, kAfter, "1.505", true},
                     {"12.5", "DECPLACEBEFORE=2 DECPLACEAFTER=2", true, kValid, "12.5", false},
                     // The length rule ends the suspension before the places rule.
                     {"12.5", "MIN=4 DECPLACEBEFORE=3", true, kBefore, "12.5", true},
                 });
}

// Letters are the unaccented ones only, so an accented letter is dropped from the new string.
// Lengths are counted in characters: three accented letters satisfy MIN=3 and MAX=3 although they
// take six bytes.
TEST(CheckStringFormat, LettersAndAnyChars) {
  const std::string e = "\xC3\xA9";
  RunFormatCases(FormatType::kAlpha, {
                                         {"abc1", "", false, Message::kBadAlpha, "abc", false},
                                         {"caf" + e, "", false, Message::kBadAlpha, "caf", false},
                                         {"abc", "MIN=3", true, kValid, "abc", true},
                                         {"ab", "MIN=3", true, kValid, "ab", false},
                                     });
  RunFormatCases(FormatType::kAlphanumeric,
                 {
                     {"a-1", "", false, Message::kBadAlphanumeric, "a1", false},
                     {"a1", "MIN=3", false, kMin, "a1", false},
                 });
  RunFormatCases(FormatType::kAnyChars,
                 {
                     {"a b!", "MAX=4", false, kValid, "a b!", false},
                     {e + e + e, "MIN=3 MAX=3", false, kValid, e + e + e, false},
                     {"abcd", "MAX=3", true, kMax, "abcd", false},
                 });
  // For these two types nothing is checked: the text passes in spite of its length, and the new
  // string is empty and not a copy of the text.
  RunFormatCases(FormatType::kSetMessage, {{"x", "MIN=5", false, kValid, "", false}});
  RunFormatCases(FormatType::kOther, {{"x", "MIN=5", false, kValid, "", false}});
}

// Case does not matter, but nothing is trimmed: a leading blank makes the name unknown, and an
// unknown or empty name gives kOther instead of an error.
TEST(ParseFormatType, UpperCasedExactly) {
  EXPECT_EQ(strings::ParseFormatType("integer"), FormatType::kInteger);
  EXPECT_EQ(strings::ParseFormatType("Decimal"), FormatType::kDecimal);
  EXPECT_EQ(strings::ParseFormatType("ALPHANUMERIC"), FormatType::kAlphanumeric);
  EXPECT_EQ(strings::ParseFormatType("alpha"), FormatType::kAlpha);
  EXPECT_EQ(strings::ParseFormatType("anychars"), FormatType::kAnyChars);
  EXPECT_EQ(strings::ParseFormatType("setmessage"), FormatType::kSetMessage);
  EXPECT_EQ(strings::ParseFormatType(" INTEGER"), FormatType::kOther);
  EXPECT_EQ(strings::ParseFormatType(""), FormatType::kOther);
}

TEST(Messages, SetAndResetByTheLoad) {
  EXPECT_EQ(strings::MessageText(Message::kMaxLength), "string longer than maximum length");
  EXPECT_EQ(strings::SetMessageTail(Message::kPlacesAfter), "DECPLACEAFTERMESSAGE");
  EXPECT_EQ(strings::SetMessageTail(Message::kBadAlpha), "ALPHA");
  const std::string long_text(2000, 'm');
  // A text of 2000 bytes must come back whole, and the message beside it must be unchanged.
  strings::SetMessageText(Message::kMaxLength, long_text);
  EXPECT_EQ(strings::MessageText(Message::kMaxLength), long_text);
  EXPECT_EQ(strings::MessageText(Message::kMinLength), "string shorter than minimum length");
  // The reset has to cover the whole table, not just the entry changed above. Without it the long
  // text would stay for later tests in the same process.
  frame::ResetValidationMessages();
  for (std::size_t i = 0; i < strings::kMessageCount; ++i) {
    // The cast relies on the enumerators running without gaps from 0 to kMessageCount - 1.
    const auto m = static_cast<Message>(i);
    EXPECT_EQ(strings::MessageText(m), strings::DefaultMessageText(m));
  }
}

}  // namespace
