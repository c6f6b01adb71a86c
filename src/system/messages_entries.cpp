// REXX entry of the message box with a choice of buttons.
#include <string>

#include "frame/entry.h"
#include "platform/messagebox.h"
#include "system/messages.h"

// The caption and the text are shown whole; the buttons word is kept to
// the usual argument limit.
KORVAN_FUNCTION(displaymessage, {.min_args = 2,
                                 .max_args = 3,
                                 .whole = frame::WholeArg(1) | frame::WholeArg(2)}) {
  const unsigned style = messages::StyleOfButtons(args[2]);
  const int answer = platform::MessageBox(args[1], args[0], style);
  return std::string(messages::AnswerWord(style, answer));
}
