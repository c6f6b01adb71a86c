// Command lines split as a shell quotes them, and execute's show words.
#include "scripts/command_line.h"

#include <gtest/gtest.h>

namespace {

// Tables check that SplitCommandLine breaks a line into words by quotes and backslashes without
// expanding anything, and that ShowStateOf maps a show word to its number.
struct SplitCase {
  const char* line;
  std::vector<std::string> expected;
};

// A backslash is plain text inside single quotes. Inside double quotes it escapes a quote or a
// backslash, but before n both characters stay. Empty quotes still make a word.
TEST(SplitCommandLine, QuotesBackslashesAndPlainText) {
  const SplitCase cases[] = {
      {"", {}},
      {"  a \t b\n", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"'x \"y\"' z\\ w", {"x \"y\"", "z w"}},
      {"\"q\\\"q\" \"b\\\\s\" \"\\n\"", {"q\"q", "b\\s", "\\n"}},
      {"'it''s' a'b'\"c\"", {"its", "abc"}},
      {"$HOME ; | * `id` &", {"$HOME", ";", "|", "*", "`id`", "&"}},
      {"\"\" x ''", {"", "x", ""}},
      {"'\\'", {"\\"}},
  };
  for (const SplitCase& c : cases) {
    const auto split = scripts::SplitCommandLine(c.line);
    ASSERT_TRUE(split.has_value()) << c.line;
    EXPECT_EQ(*split, c.expected) << c.line;
  }
}

TEST(SplitCommandLine, UnbalancedQuotesAndATrailingBackslashAreRefused) {
  // In the fourth line the last quote is escaped, so the first is never closed.
  for (const char* line : {"a \"b", "'a", "a\\", "\"a\\\"", "'a\"b"})
    EXPECT_FALSE(scripts::SplitCommandLine(line).has_value()) << line;
}

TEST(ShowStateOf, FirstWordFoundInOrderAnyCase) {
  // Empty and unknown words give 1. SHOWNA must give 8, not the 5 of show, with which it begins.
  const std::pair<const char*, int> cases[] = {
      {"", 1},         {"nonsense", 1},     {"SHOWNORMAL", 1},      {"hide", 0},
      {"SHOWMINIMIZED", 2}, {"minimize", 6}, {"SHOWNOACTIVATE", 4}, {"RESTORE", 9},
      {"SHOWDEFAULT", 10},  {"SHOWMAXIMIZED", 3}, {"SHOWMINNOACTIVE", 7}, {"SHOWNA", 8},
      {"show", 5},     {"MAXIMIZE", 3},
  };
  for (const auto& [word, state] : cases) EXPECT_EQ(scripts::ShowStateOf(word), state) << word;
}

}  // namespace
