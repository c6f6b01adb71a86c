// The dialog script engine: the title, the event-type lines kept, and a
// starter program that holds any path without running any of it.
#include "scripts/dialogs.h"

#include <gtest/gtest.h>

namespace {

// The title comes back upper-cased, and both markers must match exactly, case and spacing
// included. A ZoltDlgFrame marker is preferred wherever it stands: with "w" in an earlier
// ZoltDlgFrameWC line and "plain" after it, the answer is PLAIN.
TEST(FindDialogTitle, MarkersAndTheClosingQuote) {
  const std::pair<const char*, const char*> cases[] = {
      {"x\nDlgBox=ZoltDlgFrame(\"My Dialog\", 1)", "MY DIALOG"},
      {"DlgBox=ZoltDlgFrameWC(\"wc\")", "WC"},
      {"DlgBox=ZoltDlgFrame(\"first\")\nDlgBox=ZoltDlgFrameWC(\"second\")", "FIRST"},
      {"DlgBox=ZoltDlgFrameWC(\"w\")\nDlgBox=ZoltDlgFrame(\"plain\")", "PLAIN"},
      {"DlgBox=ZoltDlgFrame(\"no end", ""},
      {"DlgBox = ZoltDlgFrame(\"spaced\")", ""},
      {"dlgbox=zoltdlgframe(\"lower\")", ""},
      {"DlgBox=ZoltDlgFrame(\"\")", ""},
  };
  for (const auto& [head, title] : cases) EXPECT_EQ(scripts::FindDialogTitle(head), title) << head;
}

// A line needs the ZOLT_ prefix and a colon to be kept. A SHOWVARIABLES line is dropped only when
// SHOWVARIABLES also follows the colon. Kept lines end in CR LF, even the last one, which had no
// line end.
TEST(EventTypeLines, KeepsEventTypesWithCrLf) {
  const std::string text =
      "ZOLT_CLICK: button 1\n"
      "ZOLT_NOCOLON\r\n"
      "other: line\n"
      "ZOLT_SHOWVARIABLES: SHOWVARIABLES and more\n"
      "ZOLT_SHOWVARIABLES: other\r\n"
      "ZOLT_LAST:x";
  EXPECT_EQ(scripts::EventTypeLines(text),
            "ZOLT_CLICK: button 1\r\nZOLT_SHOWVARIABLES: other\r\nZOLT_LAST:x\r\n");
  EXPECT_EQ(scripts::EventTypeLines("nothing\n"), "");
}

// Two hex digits for each byte keep the quote (27), the dollar sign (24) and the newline (0A) from
// ending the literal or the line.
TEST(StarterProgram, PathAsAHexLiteralWithoutCommandsAsFunctions) {
  const std::string path = "/tmp/a'\"$(x)\ny";
  EXPECT_EQ(scripts::StarterProgram(path),
            "options noext_commands_as_funcs\n"
            "f=ZoltStartDialog('2F746D702F612722242878290A79'x)\n");
}

}  // namespace
