#pragma once
// Command lines split into a program's arguments the way a shell quotes
// them, without ever running a shell; and the show words of execute.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scripts {

// Splits at blanks (space, tab, CR, LF). Single quotes keep everything up to
// the next single quote; double quotes keep everything but a backslash
// before ", \, $ or `, which stands for that character; elsewhere a
// backslash keeps the next character. "" is an empty argument. Nothing else
// is special: $HOME, ;, | and * are plain text. nullopt for an unbalanced
// quote or a backslash at the very end.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// The window show state that execute's fourth argument names: the first of
// the show words found in it (upper-cased), 1 (shown normally) when none.
int ShowStateOf(std::string_view word);

}  // namespace scripts
