/*
 * Splits a command line in one pass from left to right, and turns show words into numeric states.
 * SplitCommandLine and ReadQuoted advance the same position and append to the same argument, so
 * touching quoted and plain pieces join: a"b c"d is the single argument ab cd.
 */
#include "scripts/command_line.h"

#include <array>

#include "platform/text.h"

namespace scripts {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool EscapedInDoubleQuotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

struct ShowWord {
  std::string_view word;
  int state;
};

// Tested in this order; the first found wins (SHOW last: it is in most).
constexpr std::array<ShowWord, 12> kShowWords = {{
    {"SHOWNORMAL", 1}, {"HIDE", 0}, {"MAXIMIZE", 3}, {"SHOWMINIMIZED", 2},
    {"MINIMIZE", 6}, {"RESTORE", 9}, {"SHOWDEFAULT", 10}, {"SHOWMAXIMIZED", 3},
    {"SHOWMINNOACTIVE", 7}, {"SHOWNA", 8}, {"SHOWNOACTIVATE", 4}, {"SHOW", 5},
}};
constexpr int kShowNormal = 1;

// Reads a quoted part that begins after the opening quote at `at`; false
// when it never closes.
bool ReadQuoted(std::string_view line, std::size_t& at, std::string& out) {
  // The caller has already stepped past the opening quote, so `at` is at least 1 here.
  const char quote = line[at - 1];
  while (at < line.size() && line[at] != quote) {
    // Before other characters the backslash itself is kept: "a\b" in double quotes stays a\b.
    if (quote == '"' && line[at] == '\\' && at + 1 < line.size() &&
        EscapedInDoubleQuotes(line[at + 1]))
      ++at;
    out += line[at++];
  }
  if (at >= line.size()) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return arguments;
    // Pushed even if it stays empty, which is how "" becomes an argument.
    std::string argument;
    while (at < line.size() && !IsBlank(line[at])) {
      const char c = line[at++];
      if (c == '"' || c == '\'') {
        if (!ReadQuoted(line, at, argument)) return std::nullopt;
      } else if (c == '\\') {
        if (at >= line.size()) return std::nullopt;
        argument += line[at++];
      } else {
        argument += c;
      }
    }
    arguments.push_back(std::move(argument));
  }
}

int ShowStateOf(std::string_view word) {
  const std::string upper = platform::AsciiUpper(word);
  // Words are found anywhere in the text, so the table's order matters: SHOWMINIMIZED also
  // contains MINIMIZE and must be tested before it to give 2, not 6.
  for (const ShowWord& row : kShowWords)
    if (upper.find(row.word) != std::string::npos) return row.state;
  return kShowNormal;
}

}  // namespace scripts
