// CompilePattern and ExpandPattern: what each construct of the pattern
// language expands to, malformed tokens included.
#include "search/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "frame/load_resets.h"

namespace {

using namespace std::string_literals;

// Bytes as they are (printable) or \xHH; a wildcard as [*] or its set's
// members, runs written as ranges.
std::string Describe(const search::Pattern& pattern) {
  auto byte = [](unsigned c) {
    if (c >= 0x21 && c < 0x7F && c != '[' && c != ']') return std::string(1, static_cast<char>(c));
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return std::string(hex);
  };
  std::string out;
  for (const search::PatternElement& e : pattern.elements) {
    if (e.kind == search::ElementKind::kByte) {
      out += byte(e.byte);
    } else if (e.kind == search::ElementKind::kAnyGap) {
      out += "[*]";
    } else {
      out += '[';
      for (unsigned c = 0; c < 256; ++c) {
        if (!e.set[c]) continue;
        unsigned last = c;
        while (last + 1 < 256 && e.set[last + 1]) ++last;
        out += byte(c);
        if (last > c) out += (last > c + 1 ? "-" : "") + byte(last);
        c = last;
      }
      out += ']';
    }
  }
  return out;
}

std::string Search(const std::string& argument, bool case_sensitive = true) {
  return Describe(search::ExpandPattern(
      search::CompilePattern(argument, search::PatternMode::kSearch, case_sensitive),
      case_sensitive));
}

TEST(CompilePattern, SearchMode) {
  struct Case {
    std::string argument, expanded;
  };
  const Case cases[] = {
      {"abc", "abc"},
      // Escapes; any other backslash stays, even at the end.
      {"a\\sb\\tc\\rd\\ne", "a\\x20b\\x09c\\x0Dd\\x0Ae"},
      {"\\x\\\\", "\\x\\\\"},
      // Key names, in any case; a modifier takes the next character along.
      {"{TAB}{tab}{SPACE}{ESCAPE}", "\\x09\\x09\\x20\\x1B"},
      {"{CR}{LF}{RETURN}{LINEFEED}", "\\x0D\\x0A\\x0D\\x0A"},
      {"{ENTER}", "\\x0D\\x0A"},
      {"{EOF}{STARTLINE}{ENDLINE}", "\\x1A\\xF1\\xF2"},
      {"{SHIFT}ab", "\\x10b"},
      {"x{SHIFT}", "x\\x10"},
      // Literal braces, and braces that start no token.
      {"{{}x{}}", "{x}"},
      {"{x} { {..", "{x}\\x20{\\x20{.."},
      {"{...abc", "{...abc"},
      // Repetitions: the next m items n times.
      {"{3}x", "xxx"},
      {"{2,3}abc", "abcabc"},
      {"{2,1}{ENTER}", "\\x0D\\x0A\\x0D\\x0A"},
      {"{3,5}ab", "ababab"},
      {"{4}", ""},
      {"{2,2}x{...a}", "x[a]x[a]"},
      {"{3,1}{...}x", "[*]x"},
      {"{2,2}{2}xy", "xxy"},
      // Malformed counts are text.
      {"{0}x", "{0}x"},
      {"{}x", "{}x"},
      {"{,3}x", "{,3}x"},
      {"{3,}x", "{3,}x"},
      {"{256}x", "{256}x"},
      {"{2,256}x", "{2,256}x"},
      {"{2,0}x", "{2,0}x"},
      {"{1,2,3}x", "{1,2,3}x"},
      {"{99999999999}", "{99999999999}"},
      // Wildcards and the six set forms.
      {"{...}", "[*]"},
      {"a{...}b{...}", "a[*]b[*]"},
      {"{...0-9}", "[0-9]"},
      {"{...9-0}", "[0-9]"},
      {"{...x}", "[x]"},
      {"{...!}", "[!]"},
      {"{...a-}", "[-a]"},
      {"{...cab}", "[a-c]"},
      {"{...a-c-}", "[-ac]"},
      {"{...}}", "[*]}"},
      {"{...{}}}", "[}]"},
      {"{...{TAB}x}", "[\\x09x]"},
      {"{...{ENTER}}", "[\\x0A\\x0D]"},
      {"{...{3}x}", "[3{]x}"},
      // Bytes that the markers of old used stand for themselves.
      {"\xF0\x9F\x98\x80", "\\xF0\\x9F\\x98\\x80"},
      {"\xDB\x8C\xDD\x80", "\\xDB\\x8C\\xDD\\x80"},
      {"\xF1\xF2\xF3\x02\x01\xF4\xF5\x1A", "\\xF1\\xF2\\xF3\\x02\\x01\\xF4\\xF5\\x1A"},
      {"a\0b"s, "a\\x20b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.argument), c.expanded) << c.argument;
}

TEST(CompilePattern, Complements) {
  struct Case {
    std::string argument;
    std::size_t members;
    std::string in, out;
  };
  // 255 candidates less the end-of-file mark and 240-245: 248.
  const Case cases[] = {
      {"{...!x}", 247, "wy \x01\xEF\xF6\xFF", "x\x1A\xF0\xF5"},
      {"{...!a-c}", 245, "d`", "abc\xF0"},
      {"{...!c-a}", 245, "d`", "abc"},
      {"{...!abc}", 245, "d-", "abc"},
      {"{...!{ENTER}}", 246, "x", "\r\n"},
  };
  for (const Case& c : cases) {
    const search::Pattern p = search::CompileSearchPattern(c.argument);
    ASSERT_EQ(p.elements.size(), 1u) << c.argument;
    const search::ByteSet& set = p.elements[0].set;
    EXPECT_EQ(set.count(), c.members) << c.argument;
    for (const char ch : c.in)
      EXPECT_TRUE(set[static_cast<unsigned char>(ch)]) << c.argument << " " << int(ch);
    for (const char ch : c.out)
      EXPECT_FALSE(set[static_cast<unsigned char>(ch)]) << c.argument << " " << int(ch);
  }
}

TEST(CompilePattern, CaseSwitchOffFoldsBytesAndSets) {
  EXPECT_EQ(Search("abc{...a-c}{...xY}", false), "ABC[A-C][XY]");
  // Complement candidates are folded too: no lower-case letter remains.
  const search::Pattern p = search::ExpandPattern(
      search::CompilePattern("{...!a}", search::PatternMode::kSearch, false), false);
  EXPECT_FALSE(p.elements[0].set['A']);
  EXPECT_FALSE(p.elements[0].set['b']);
  EXPECT_TRUE(p.elements[0].set['B']);
}

TEST(CompilePattern, LimitsHold) {
  EXPECT_EQ(search::CompileSearchPattern(std::string(40000, 'x')).elements.size(),
            search::kPatternLimit);
  // A repetition inside a group stands for nothing; expansions stop at the limit.
  EXPECT_EQ(search::CompileSearchPattern("{255,2}{255}abc").elements.size(), 257u);
  EXPECT_EQ(search::CompileSearchPattern("{255}y").elements.size(), 255u);
  EXPECT_EQ(search::CompileSearchPattern("{255,200}" + std::string(200, 'y')).elements.size(),
            search::kPatternLimit);
}

// Unclosed tokens at every place: each is text, read once.
TEST(CompilePattern, UnclosedTokensAreText) {
  for (const std::string unit : {"{", "{...", "{1,", "\\", "{SHIFT"}) {
    std::string argument;
    while (argument.size() + unit.size() <= search::kPatternLimit) argument += unit;
    EXPECT_EQ(search::CompileSearchPattern(argument).elements.size(), argument.size()) << unit;
  }
}

TEST(CompilePattern, EmptyPatterns) {
  for (const char* argument : {"", "{...}", "{...}{...}", "{3,1}{...}", "{2}"})
    EXPECT_TRUE(search::IsEmptyPattern(search::CompileSearchPattern(argument))) << argument;
  for (const char* argument : {" ", "{...}x", "{...a}", "{EOF}"})
    EXPECT_FALSE(search::IsEmptyPattern(search::CompileSearchPattern(argument))) << argument;
}

TEST(ExpandReplacement, WildcardsVanishAndCaseStays) {
  search::SetSearchCaseSensitive(false);
  EXPECT_EQ(search::ExpandReplacement("Ab{...x-z}c{...}"), "Abc");
  EXPECT_EQ(search::ExpandReplacement("{2}x{ENTER}{{}\\t"), "xx\r\n{\t");
  EXPECT_EQ(search::ExpandReplacement("{...no end"), "{...no end");
  search::SetSearchCaseSensitive(true);
}

TEST(CaseSwitch, TheLoadSwitchesItOn) {
  search::SetSearchCaseSensitive(false);
  frame::ResetSearchCase();
  EXPECT_TRUE(search::SearchCaseSensitive());
}

}  // namespace
