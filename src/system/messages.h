#pragma once
// displaymessage: its buttons word and the words of its answers.
#include <string_view>

namespace messages {

// The message box style of a buttons word: YESNOCANCEL and YESNO (any case)
// name theirs; any other word, and none, shows OK alone.
unsigned StyleOfButtons(std::string_view buttons);

// "YES", "NO", "CANCEL" or "OK" for the answer of a box of that style: an
// answer the style does not name counts as its last button.
std::string_view AnswerWord(unsigned style, int answer);

}  // namespace messages
