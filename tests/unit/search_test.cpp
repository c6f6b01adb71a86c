// The matching rules over text in memory, the match info's form, and the
// first match of a file's range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "search/search_file.h"
#include "search/search_match.h"

namespace {

using namespace std::string_literals;

// "start-end" (end exclusive) of each match, joined by commas.
std::string Matches(const std::string& argument, const std::string& text, bool whole = true) {
  const search::SearchPlan plan = search::PlanSearch(search::CompileSearchPattern(argument));
  const std::string hay = whole ? text + "\x1A" : text;
  std::string out;
  search::MatchText(plan, hay, text.size(), [&](std::size_t start, std::size_t end) {
    out += (out.empty() ? "" : ",") + std::to_string(start) + "-" + std::to_string(end);
    return true;
  });
  return out;
}

TEST(MatchText, Rules) {
  struct Case {
    std::string argument, text;
    bool whole;
    std::string matches;
  };
  const Case cases[] = {
      {"a{...}b", "a1b2b", true, "0-3"},         // the shortest gap
      {"a{...}b", "a1a2b", true, "0-5"},         // from the first a
      {"x{...0-9}", "x123y", true, "0-4"},       // a set is greedy
      {"a{...a-z}b", "aab", true, ""},           // and never gives back
      {"x{...a}y", "xaaz xay", true, "5-8"},     // a failed attempt goes on from its cursor
      {"{...0-9}x", "a12x3x", true, "1-4,4-6"},  // a set first
      {"{...}x", "abxcx", true, "0-3,3-5"},      // a gap first
      {"a{...}{...0-9}", "a..12x", true, "0-5"},
      {"aa", "aaaa", true, "0-2,2-4"},         // no overlaps
      {"abc{...}", "xxabc def", true, "2-9"},  // to the end of the file
      {"abc{...}", "xxabc def", false, ""},    // not in a range without a mark
      {"abc{...}",
       "xxabc d\x1A"
       "ef",
       false, "2-8"},
      {"{EOF}", "ab", true, "2-2"},
      {"{...}", "abc", true, ""},
      {"", "abc", true, ""},
      {"{...}{...}", "abc", true, ""},
      {"\xF0\x9F\x98\x80", "hi \xF0\x9F\x98\x80!", true, "3-7"},
      {"\xD8\xB3\xDB\x8C", "\xDB\x8C\xD8\xB3\xDB\x8C", true, "2-6"},
      {"{...!{SPACE}}", "ab cd", true, "0-2,3-5"},
      {"x", "", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Matches(c.argument, c.text, c.whole), c.matches) << c.argument << " in " << c.text;
}

// "start-end:shown" of each match, from the whole text or block by block.
std::vector<std::string> WholeMatches(const search::SearchPlan& plan, const std::string& text,
                                      bool whole) {
  const std::string hay = whole ? text + "\x1A" : text;
  std::vector<std::string> out;
  search::MatchText(plan, hay, text.size(), [&](std::size_t start, std::size_t end) {
    out.push_back(std::to_string(start) + "-" + std::to_string(end) + ":" +
                  hay.substr(start, std::min<std::size_t>(end - start, search::kShownLimit)));
    return true;
  });
  return out;
}
std::vector<std::string> StreamedMatches(const search::SearchPlan& plan, const std::string& text,
                                         bool whole, std::size_t block) {
  std::vector<std::string> out;
  search::StreamText(
      plan, text.size(), whole, block,
      [&](std::uint64_t offset, char* into, std::size_t count) {
        text.copy(into, count, static_cast<std::size_t>(offset));
        return true;
      },
      [&](std::uint64_t start, std::uint64_t end, std::string_view shown) {
        out.push_back(std::to_string(start) + "-" + std::to_string(end) + ":" + std::string(shown));
        return true;
      });
  return out;
}

// Patterns of literals, sets, gaps and marks over a small alphabet, so that
// attempts fail, runs and gaps span blocks and matches pass the shown length.
std::string RandomPattern(std::mt19937& random) {
  static const char* const kParts[] = {"a",     "b",        "ab",     "ba",      "c",
                                       "{...}", "{...a-b}", "{...a}", "{...!c}", "{...bc}",
                                       "{EOF}", "{3}a",     "aab"};
  std::string pattern;
  const std::size_t parts = 1 + random() % 4;
  for (std::size_t i = 0; i < parts; ++i) pattern += kParts[random() % std::size(kParts)];
  if (random() % 8 == 0) pattern += std::string(1 + random() % 130, 'a');
  return pattern;
}

std::string RandomText(std::mt19937& random) {
  std::string text(random() % 400, 'a');
  const char* const alphabet = random() % 2 ? "aab" : "abc\x1A aaaaa";
  const std::size_t letters = std::strlen(alphabet);
  for (char& c : text) c = alphabet[random() % letters];
  // Long runs of one letter, for runs and literals longer than a block.
  if (random() % 3 == 0 && !text.empty())
    text.insert(random() % text.size(), std::string(random() % 300, "ab"[random() % 2]));
  return text;
}

TEST(StreamText, FindsWhatTheWholeTextFindsAtAnyBlockSize) {
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    const std::string pattern = RandomPattern(random);
    const std::string text = RandomText(random);
    const bool whole = random() % 4 != 0;
    const search::SearchPlan plan = search::PlanSearch(search::CompileSearchPattern(pattern));
    const std::vector<std::string> expected = WholeMatches(plan, text, whole);
    for (const std::size_t block : {1, 2, 3, 5, 8, 64, 1000}) {
      ASSERT_EQ(StreamedMatches(plan, text, whole, block), expected)
          << "pattern " << pattern << " block " << block << " whole " << whole << " text " << text;
    }
  }
}

// The literal after the first set run is looked for first; the attempts
// it skips must leave the cursor where the attempts would have: a run or a
// first literal that goes on over the place skipped to.
TEST(StreamText, LookingForTheLiteralFirstSkipsOnlyFailingAttempts) {
  const std::string run(5000, 'a');  // longer than a skip looks back
  const std::string cases[][2] = {
      {"{...0-9}x", "12a34x"},
      {"{...0-9}x", "x1x 12x"},
      {"{...0-9}1x", "1231x 41x"},
      {"{...a-z}q", "abcq q"},
      {"{...!q}q", "abcq q"},
      {"{...0-9}x{...}y", "1x2x3y"},
      {"{...ab}ab", "aabab ab"},
      {"{...0-9}{EOF}", "12 34"},
      {"{...0-9}xy", "1xy2x 3xy"},
      {"a{...0-9}xy", "a1xy a12x a3xy"},  // a first literal
      {"a{...a}aab", "aaab aaaab"},       // the run takes the next literal
      {"ab{...b}bac", "abbac ababbac"},   // first literals that overlap
      {"ab{...a}xyz", "ababaxyz"},        // a run goes on over a first literal
      {"aa{...b}xyz", "aaabxyz"},         // a first literal goes on over it
      {"x{...0-9}yy{...}z", "x1yy x2yyz"},
      {"{...a}b", "c" + run + "b"},
      {"x{...a}bc", "x" + run + "bc"},
  };
  for (const auto& c : cases) {
    const search::SearchPlan plan = search::PlanSearch(search::CompileSearchPattern(c[0]));
    const std::vector<std::string> expected = WholeMatches(plan, c[1], true);
    for (const std::size_t block : {1, 2, 4, 100, 10000})
      EXPECT_EQ(StreamedMatches(plan, c[1], true, block), expected) << c[0] << " in " << c[1];
  }
  // A visitor that answers false stops the search.
  const search::SearchPlan plan = search::PlanSearch(search::CompileSearchPattern("a"));
  int seen = 0;
  search::StreamText(
      plan, 3, true, 1,
      [](std::uint64_t, char* into, std::size_t count) {
        std::memset(into, 'a', count);
        return true;
      },
      [&](std::uint64_t, std::uint64_t, std::string_view) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

TEST(FindLiteral, AgreesWithStringFindOnAnyText) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string text(static_cast<std::size_t>(random() % 4000), 'a');
    for (char& c : text) c = "ab!~ "[random() % 5];
    std::string needle(1 + random() % 6, 'a');
    for (char& c : needle) c = "ab!~ "[random() % 5];
    const search::SearchPlan plan = search::PlanSearch(search::CompileSearchPattern(needle));
    ASSERT_EQ(plan.pieces.size(), 1u);
    for (std::size_t from : {std::size_t{0}, text.size() / 3, text.size()})
      EXPECT_EQ(search::FindLiteral(plan.pieces[0], text, from), text.find(needle, from)) << needle;
  }
  // A byte chosen as rare that is everywhere in the text.
  const std::string text = std::string(100000, '!') + "~~~~~!";
  const search::SearchPlan plan = search::PlanSearch(search::CompileSearchPattern("~~~~~!"));
  EXPECT_EQ(search::FindLiteral(plan.pieces[0], text, 0), 100000u);
}

TEST(FormatMatchInfo, ShownText) {
  EXPECT_EQ(search::FormatMatchInfo("/d/f \"x\".txt", 3, 7, "a\r\nb\0c"s),
            "\"/d/f \"x\".txt\" 0000000003: 0000000007: a{CR}{LF}bc");
  // 64-bit offsets keep all their digits.
  EXPECT_EQ(search::FormatMatchInfo("f", 12345678901ull, 12345678901ull, "z"),
            "\"f\" 12345678901: 12345678901: z");
  const std::string hundred(100, 'x');
  EXPECT_EQ(search::FormatMatchInfo("f", 0, 99, hundred),
            "\"f\" 0000000000: 0000000099: " + hundred);
  EXPECT_EQ(search::FormatMatchInfo("f", 0, 100, hundred + "y"),
            "\"f\" 0000000000: 0000000100: " + hundred + "{...}");
  // A match that ends at the end-of-file mark alone.
  EXPECT_EQ(search::FormatMatchInfo("f", 5, 4, ""), "\"f\" 0000000005: 0000000004: ");
}

TEST(FirstMatchInFile, RangeAndFallbacks) {
  char name[] = "/tmp/korvan-first-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(name, std::ios::binary) << "abc abc\0abc"s;
  const search::Pattern abc = search::CompileSearchPattern("abc");
  struct Case {
    std::uint64_t start, end;
    std::uint64_t found_start, found_end;
  };
  const Case cases[] = {
      {0, 0, 0, 2},   {1, 0, 4, 6}, {1, 9, 4, 6},
      {5, 10, 8, 10}, {9, 2, 0, 2},  // reversed: the whole file
      {1, 11, 0, 2},                 // beyond the file: the whole file
  };
  for (const Case& c : cases) {
    const auto found = search::FirstMatchInFile(name, abc, c.start, c.end);
    ASSERT_TRUE(found) << c.start << ".." << c.end;
    EXPECT_EQ(found->start, c.found_start) << c.start << ".." << c.end;
    EXPECT_EQ(found->end, c.found_end) << c.start << ".." << c.end;
  }
  EXPECT_FALSE(search::FirstMatchInFile(name, abc, 5, 9));
  EXPECT_FALSE(search::FirstMatchInFile(name, search::CompileSearchPattern("{...}"), 0, 0));
  EXPECT_FALSE(search::FirstMatchInFile("/tmp", abc, 0, 0));
  std::remove(name);
}

// With the case switch off only a-z and A-Z meet, whatever the byte's
// place in the block; a NUL reads as a blank.
TEST(SearchFile, CaseOffFoldsLettersOnly) {
  char name[] = "/tmp/korvan-fold-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string text;
  for (int round = 0; round < 3; ++round)
    for (int c = 0; c < 256; ++c) text += static_cast<char>(c);
  std::ofstream(name, std::ios::binary) << text;
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Byte 26 also matches the end-of-file mark.
    const std::uint64_t expected = letter || c == 0 || c == ' ' ? 6 : c == 26 ? 4 : 3;
    const search::SearchPlan plan = search::PlanSearch(
        search::ExpandPattern(search::CompilePattern(std::string(1, static_cast<char>(c)),
                                                     search::PatternMode::kSearch, false),
                              false));
    EXPECT_EQ(search::SearchFile(name, plan, {}, 0, false, [](const std::string&) { return true; }),
              expected)
        << c;
  }
  std::remove(name);
}

// Files are searched block by block: across block ends, the matches are
// those the whole text gives.
TEST(SearchFile, BlocksFindWhatTheWholeTextFinds) {
  char name[] = "/tmp/korvan-blocks-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::mt19937 random(11);
  std::string text(2200000, 'a');
  for (char& c : text) c = "abcdefg\0"[random() % 8];
  text.replace(1048575, 4, "xyzw");  // across the first block end
  text.replace(2097152 - 20000, 40000, std::string(40000, 'a'));
  text.back() = 'q';
  std::ofstream(name, std::ios::binary) << text;
  std::string prepared = text;
  for (char& c : prepared)
    if (c == '\0') c = ' ';
  struct Case {
    std::string pattern;
    search::SearchRange range;
  };
  const Case cases[] = {
      {"aa", {}},
      {"b a", {}},
      {"xyzw", {}},
      {"q{EOF}", {}},
      {"aaaa", {}},
      {"ab", {1000000, 2150000}},
      {std::string(40000, 'a'), {}},
      // wildcards: a gap, a leading set and a run over more than a block
      {"g{...}xyzw", {}},
      {"{...a}b", {}},
      {"xy{...!q}", {}},
      {"d{...a}", {1000000, 2150000}},
      {"f{...}q", {}},
  };
  for (const Case& c : cases) {
    const search::SearchPlan plan = search::PlanSearch(search::CompileSearchPattern(c.pattern));
    std::vector<std::string> got, expected;
    search::SearchFile(name, plan, c.range, 0, true, [&](const std::string& info) {
      got.push_back(info);
      return true;
    });
    const std::size_t base = c.range.end == 0 ? 0 : static_cast<std::size_t>(c.range.start);
    const std::size_t size =
        c.range.end == 0 ? text.size() : static_cast<std::size_t>(c.range.end) - base + 1;
    const std::string hay = prepared.substr(base, size) + (c.range.end == 0 ? "\x1A" : "");
    search::MatchText(plan, hay, size, [&](std::size_t start, std::size_t end) {
      expected.push_back(
          search::FormatMatchInfo(name, base + start, base + end - 1,
                                  hay.substr(start, std::min<std::size_t>(end - start, 100))));
      return true;
    });
    EXPECT_EQ(got.size(), expected.size()) << c.pattern.substr(0, 20);
    EXPECT_TRUE(got == expected) << c.pattern.substr(0, 20);
  }
  std::remove(name);
}

}  // namespace
