/*
 * Turns a buttons word into a message box style, and that style with the box's answer into the
 * word for the caller.
 */
#include "system/messages.h"

#include "platform/messagebox.h"
#include "platform/text.h"

namespace messages {

unsigned StyleOfButtons(std::string_view buttons) {
  if (platform::EqualsNoCase(buttons, "YESNOCANCEL")) return platform::MB_YESNOCANCEL;
  if (platform::EqualsNoCase(buttons, "YESNO")) return platform::MB_YESNO;
  return platform::MB_OK;
}

// Pass the style the box was opened with, since it decides which words can come back.
std::string_view AnswerWord(unsigned style, int answer) {
  switch (style) {
    case platform::MB_YESNOCANCEL:
      return answer == platform::IDYES ? "YES" : answer == platform::IDNO ? "NO" : "CANCEL";
    case platform::MB_YESNO:
      return answer == platform::IDYES ? "YES" : "NO";
    default:
      return "OK";
  }
}

}  // namespace messages
