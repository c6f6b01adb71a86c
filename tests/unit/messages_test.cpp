// displaymessage's buttons and answer words, and the unavailable functions'
// message.
#include <gtest/gtest.h>

#include "platform/messagebox.h"
#include "system/messages.h"
#include "system/unavailable.h"

namespace {

TEST(DisplayMessage, ButtonsWordsAndAnswers) {
  struct Case {
    const char* buttons;
    int answer;
    const char* word;
  };
  // Button names match in any case but must match whole: "YESNO " with its blank counts as plain
  // OK, so even a Yes answer reads "OK". An answer the style has no button for takes the word of
  // the cautious one: OK on YESNOCANCEL reads "CANCEL", and Cancel on YESNO reads "NO".
  const Case cases[] = {
      {"YESNOCANCEL", platform::IDYES, "YES"},   {"yesnocancel", platform::IDNO, "NO"},
      {"YesNoCancel", platform::IDCANCEL, "CANCEL"}, {"YESNOCANCEL", platform::IDOK, "CANCEL"},
      {"yesno", platform::IDYES, "YES"},         {"YESNO", platform::IDNO, "NO"},
      {"YESNO", platform::IDCANCEL, "NO"},       {"OKCANCEL", platform::IDOK, "OK"},
      {"", platform::IDOK, "OK"},                {"YESNO ", platform::IDYES, "OK"},
  };
  for (const Case& c : cases) {
    const unsigned style = messages::StyleOfButtons(c.buttons);
    EXPECT_EQ(messages::AnswerWord(style, c.answer), c.word)
        << '"' << c.buttons << "\" answered " << c.answer;
  }
}

TEST(Unavailable, MessageNamesTheEntry) {
  EXPECT_EQ(unavailable::NotAvailableText("playwave"), "Function playwave not available");
}

}  // namespace
