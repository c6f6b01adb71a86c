// Capture lines written for synthetic journal records, the key texts, and
// taking the last mouse event back out of a capture file.
#include "windows/capture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env_guard.h"

namespace {

using windows::JournalEvent;

// Synthetic key and mouse events go through JournalRecord into a capture file in a fresh
// directory, and the tests compare the whole file text. The block and the clock belong to the
// fixture and carry state from one event to the next, so the order and the times of the events
// decide which lines are merged and which pauses are written. RemoveLastEvent is tried on the same
// file with prepared text.
class CaptureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/korvan-capture-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/capture.rex";
    std::ofstream(path_, std::ios::binary).flush();
    windows::SetBlockText(block_, windows::kCaptureFileOffset, windows::kCaptureFileSize, path_);
    // With this set, the first click in the mouse test gets no pause, although it comes 500 after
    // the clock's start.
    windows::SetBlockU32(block_, windows::kNoPauseOffset, 1);
    // The prefix is written ahead of the first key text and only once; the mouse tests, which send
    // no keys, do not find it in their files.
    windows::SetBlockText(block_, windows::kPrefixOffset, windows::kPrefixSize,
                          "f=setcapslockoff()\r\n");
    clock_.start_server = clock_.last_server = 1000;
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }

  void Key(std::uint8_t vk, char32_t character, std::uint32_t time, bool shift = false) {
    Record({windows::WM_KEYDOWN, vk, 0, time, character, shift});
    Record({windows::WM_KEYUP, vk, 0, time + 1, character, shift});
  }
  // The position is packed as y in the high and x in the low 16 bits, so (10, 20) becomes
  // 0x0014000A. x is not masked and must be from 0 to 65535.
  void Button(std::uint32_t message, std::int32_t x, std::int32_t y, std::uint32_t time) {
    Record({message, 0, (static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint32_t>(x), time});
  }
  // The button goes up 80 after it goes down, and the next pause is measured from there.
  void Click(std::int32_t x, std::int32_t y, std::uint32_t time) {
    Button(windows::WM_LBUTTONDOWN, x, y, time);
    Button(windows::WM_LBUTTONUP, x, y, time + 80);
  }
  void Record(const JournalEvent& event) { windows::JournalRecord(block_, clock_, event); }
  // Binary mode keeps each CR LF as it was written, since the expected texts spell them out.
  std::string Content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next call reads it.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::string dir_, path_;
  windows::HookBlock block_{};
  windows::CaptureClock clock_;
};

// Shift, Caps Lock and AltGr alone leave no text. The double quote is doubled for the Rexx string,
// and the opening brace becomes {{} because a bare one starts a key name. {RETURN} ends the first
// line, so the keys after it open a second one.
TEST_F(CaptureFile, TextRunsEndAtReturnAndTheCapsLineComesFirst) {
  Key(0x10, 0, 1100);  // Shift alone
  Key('A', U'a', 1200);
  Key('B', U'B', 1300, true);
  Key(0xDE, U'"', 1400, true);
  Key(0xDB, U'{', 1500, true);
  Key(0x14, 0, 1600);  // Caps Lock
  Key(0, 0, 1700);     // AltGr: no virtual key
  Key('1', U'!', 1800, true);
  Key(0x0D, 0, 5000);  // no pause before a key line
  Key(0x70, 0, 5100, true);
  Record({windows::WM_KEYDOWN, 0x12, 0, 5200});
  Record({windows::WM_KEYDOWN, 0x12, 0, 5300});  // auto-repeated
  EXPECT_EQ(Content(),
            "f=setcapslockoff()\r\n"
            "f=sendwindowtext(0,\"aB\"\"{{}!{RETURN}\")\r\n"
            "f=sendwindowtext(0,\"{SHIFT}{F1}{ALT}\")\r\n");
}

// The second click ends at 2580 and the third starts at 4000, which gives pause(1420). A click at
// the very spot of the last event gets no pause, so the first click after the wrap writes just
// LCLICK. Two clicks on one spot end up as a single LDBLCLICK line.
TEST_F(CaptureFile, ClicksMergeDragsStayAndPausesFollowServerTime) {
  Click(10, 10, 1500);           // first event: no pause; moved from (0, 0)
  Click(10, 10, 2500);           // same spot: no pause, a double click
  Click(12, 11, 4000);           // within 3 pixels: no move line, the pause kept
  Button(windows::WM_RBUTTONDOWN, 50, 50, 4100);
  Button(windows::WM_RBUTTONUP, 90, 70, 4200);  // a drag
  clock_.last_server = 0xFFFFFF00u;             // the server's clock wraps
  Click(90, 70, 0x100);
  EXPECT_EQ(Content(),
            "f=sendmouseevent(\"ABSOLUTE MOVE \",10,10)\r\n"
            "f=sendmouseevent(\"LDBLCLICK\")\r\n"
            "f=pause(1420)\r\n"
            "f=sendmouseevent(\"LCLICK\")\r\n"
            "f=sendmouseevent(\"ABSOLUTE MOVE \",50,50)\r\n"
            "f=sendmouseevent(\"RIGHTDOWN\")\r\n"
            "f=sendmouseevent(\"ABSOLUTE MOVE \",90,70)\r\n"
            "f=sendmouseevent(\"RIGHTUP\")\r\n"
            "f=sendmouseevent(\"LCLICK\")\r\n");
  // The clock is set back again because the click before has moved it. From 0xFFFFFF00 to 0x100 is
  // 512 in unsigned 32-bit arithmetic, and with a new position the pause is written.
  clock_.last_server = 0xFFFFFF00u;
  Click(200, 70, 0x100);
  EXPECT_TRUE(Content().ends_with("f=pause(512)\r\nf=sendmouseevent(\"ABSOLUTE MOVE \",200,70)\r\n"
                                  "f=sendmouseevent(\"LCLICK\")\r\n"));
}

TEST_F(CaptureFile, RelativeWindowTitlesKeepTheLineValidRexx) {
  // This keeps a running X display out of the test, whose expected coordinates are the ones
  // clicked.
  testing_support::EnvGuard no_display("DISPLAY", std::nullopt);
  windows::SetBlockU32(block_, windows::kCoordHandleOffset, 0x00A00001);
  windows::SetBlockText(block_, windows::kCoordTitleOffset, windows::kCoordTitleSize,
                        "Say \"hi\"");
  Click(30, 40, 1500);
  EXPECT_EQ(Content(),
            "f=sendmouseevent(\"RELWINDOW MOVE Say \"\"hi\"\"\",30,40)\r\n"
            "f=sendmouseevent(\"LCLICK\")\r\n");
}

TEST_F(CaptureFile, RemoveLastEventTakesMouseLinesNeverKeyLines) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The first case loses the button line with the move and the pause before it, but stops at the
  // key line. The second has the words pause and sendmouseevent inside typed text, so a search
  // anywhere in the line would remove it wrongly.
  const Case cases[] = {
      {"f=sendwindowtext(0,\"a\")\r\nf=pause(900)\r\nf=sendmouseevent(\"ABSOLUTE MOVE \",1,2)\r\n"
       "f=sendmouseevent(\"LEFTUP\")\r\n",
       "f=sendwindowtext(0,\"a\")\r\n"},
      {"f=pause(900)\r\nf=sendwindowtext(0,\"pause sendmouseevent\")\r\n",
       "f=pause(900)\r\nf=sendwindowtext(0,\"pause sendmouseevent\")\r\n"},
      {"f=pause(900)\r\nf=sendmouseevent(\"RCLICK\")\r\n", ""},
      {"say 1\r\n", "say 1\r\n"},
  };
  for (const Case& c : cases) {
    Write(c.before);
    windows::RemoveLastEvent(path_);
    EXPECT_EQ(Content(), c.after) << c.before;
  }
  // Nothing is checked here beyond the call returning when the file does not exist.
  windows::RemoveLastEvent(dir_ + "/missing.rex");
}

// A character wins over the key code: 0xDE and 0x32 with the same quote give the same text. Shift
// is then already part of the character, so {SHIFT} appears only before named keys. A key with
// neither character nor name gives nothing.
TEST(KeyToText, CharactersByCharacterNamedKeysInBraces) {
  struct Case {
    std::uint8_t vk;
    char32_t character;
    bool shift;
    const char* text;
  };
  const Case cases[] = {
      {0x20, U' ', false, " "},       {0xDE, U'"', true, "\"\""},   {0x32, U'"', true, "\"\""},
      {0xDB, U'{', true, "{{}"},      {0xDD, U'}', true, "{}}"},    {0xDB, U'[', false, "["},
      {0x51, U'@', false, "@"},       {0xFF, U'\u00e9', false, "\u00e9"},
      {0x0D, 0, false, "{RETURN}"},   {0x09, 0, true, "{SHIFT}{TAB}"},
      {0x11, 0, false, "{CONTROL}"},  {0x70, 0, true, "{SHIFT}{F1}"}, {0xE9, 0, false, ""},
  };
  // The cast makes the key code print as a number, since a uint8_t would be streamed as a
  // character.
  for (const Case& c : cases)
    EXPECT_EQ(windows::KeyToText(c.vk, c.character, c.shift), c.text) << int{c.vk};
}

}  // namespace

namespace {

TEST(PlayProc, OneEventThenTheEndOfTheList) {
  windows::HookBlock block = windows::CopyBlockIn();
  // CopyBlockIn gives a copy, so these settings count only after CopyBlockOut. The handle is
  // planted to show at the end that playback leaves it alone.
  windows::SetBlockU32(block, windows::kHookWindowOffset, 0x40001234);  // a capture's
  windows::SetBlockU32(block, windows::kMessageListOffset, windows::WM_LBUTTONDOWN);
  // A zero message ends the list, so it holds one event.
  windows::SetBlockU32(block, windows::kMessageListOffset + 4, 0);
  windows::SetBlockU32(block, windows::kParamHOffset, (20u << 16) | 10u);
  block[windows::kHandedOutOffset] = block[windows::kIndexOffset] = 0;
  windows::CopyBlockOut(block);
  bool installed = true;
  windows::EventMsg event;
  // Asking for the next event does not advance the list. The first request returns 100, a repeat
  // for the same event returns 0, and HC_SKIP moves on.
  EXPECT_EQ(windows::PlayProc(windows::HC_GETNEXT, &event, &installed), 100);
  EXPECT_EQ(event.message, windows::WM_LBUTTONDOWN);
  EXPECT_EQ(event.paramH, (20u << 16) | 10u);
  EXPECT_EQ(windows::PlayProc(windows::HC_GETNEXT, &event, &installed), 0);  // handed out
  windows::PlayProc(windows::HC_SKIP, nullptr, &installed);
  EXPECT_TRUE(installed);
  // Reaching the end gives message 0, but installed turns false only at the HC_SKIP that follows.
  windows::PlayProc(windows::HC_GETNEXT, &event, &installed);
  EXPECT_EQ(event.message, 0u);
  windows::PlayProc(windows::HC_SKIP, nullptr, &installed);
  EXPECT_FALSE(installed);
  EXPECT_EQ(windows::BlockU32(windows::CopyBlockIn(), windows::kHookWindowOffset), 0x40001234u);
}

}  // namespace
