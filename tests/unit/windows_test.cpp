// The engine of window lookup: the matching rule and the position
// conversion, as tables.
#include "windows/windows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::SWP_HIDE;
using platform::SWP_MAXIMIZE;
using platform::SWP_MINIMIZE;
using platform::SWP_MOVE;
using platform::SWP_RESTORE;
using platform::SWP_SHOW;
using platform::SWP_SIZE;

// Both sides pass through MatchText, and the prefix is then compared byte by byte from the start
// of the text. Only ASCII letters change case: "Grüße" becomes "GRüßE", which begins with "GRü"
// but not with "GRÜ", whose last letter has other bytes.
TEST(WindowMatch, PrefixRuleOnUpperCasedTexts) {
  struct Case {
    std::string text, prefix;
    bool matches;
  } cases[] = {
      {"Editor - notes.txt", "editor", true},
      {"Editor - notes.txt", "EDITOR - NOTES.TXT", true},
      {"Editor - notes.txt", "EDITOR - NOTES.TXT!", false},  // longer than the text
      {"Editor - notes.txt", "NOTES", false},                // middle of the title
      {"Editor", "", false},                                 // empty prefix: only empty text
      {"", "", true},
      {"", "E", false},
      {"Grüße", "GRü", true},  // UTF-8 bytes are left as they are
      {"Grüße", "GRÜ", false},
      {"\"quoted\" 'x'", "\"QUOTED\" 'X", true},
  };
  for (const Case& c : cases) {
    const std::string prefix = windows::MatchText(c.prefix);
    EXPECT_EQ(c.matches, windows::MatchesPrefix(windows::MatchText(c.text), prefix))
        << "text \"" << c.text << "\", prefix \"" << c.prefix << "\"";
  }
}

// The cut is made by MatchText, not by MatchesPrefix, so it applies to whichever side is passed
// through it. The text of 1022 bytes shows that shorter ones keep their length.
TEST(WindowMatch, TextsAreCutAt1023Bytes) {
  const std::string long_text(5000, 'a');
  EXPECT_EQ(std::string(1023, 'A'), windows::MatchText(long_text));
  EXPECT_EQ(std::string(1022, 'A'), windows::MatchText(std::string(1022, 'a')));
  // A prefix of 1023 matches a 5000-byte title; one byte more cannot.
  EXPECT_TRUE(windows::MatchesPrefix(windows::MatchText(long_text), std::string(1023, 'A')));
  // The prefix is deliberately not passed through MatchText, which would cut it to 1023 bytes and
  // make it match. As it stands it is longer than the cut title and fails, although the full title
  // does begin with 1024 such letters.
  EXPECT_FALSE(windows::MatchesPrefix(windows::MatchText(long_text), std::string(1024, 'A')));
}

// The system's Y counts upwards from the bottom of the screen to the window's lower edge, the
// reported values count downwards from the top. So bottom = height - y and top = bottom - cy: in
// the first case 768 - 100 = 668 and 668 - 20 = 648, with right = 10 + 300 = 310.
TEST(WindowPosition, ConversionBetweenBottomLeftAndTopLeft) {
  struct Case {
    std::int32_t x, y, cx, cy, height;  // the original's rectangle
    std::int32_t left, right, top, bottom;
  } cases[] = {
      // 20 high, its bottom 100 above the bottom of a 768-high screen.
      {10, 100, 300, 20, 768, 10, 310, 648, 668},
      {0, 0, 1024, 768, 768, 0, 1024, 0, 768},
      {-5, -10, 50, 40, 600, -5, 45, 570, 610},
      {0, 0, 0, 0, 768, 0, 0, 768, 768},  // an empty record: Y is the height
  };
  // Each case is also converted back, which must give the starting values exactly: y = 768 - 668 =
  // 100 and cy = 668 - 648 = 20. Negative positions, partly off the screen, are not clamped in
  // either direction.
  for (const Case& c : cases) {
    const windows::WindowRect rect = windows::FromSystemRect(c.x, c.y, c.cx, c.cy, c.height);
    EXPECT_EQ(c.left, rect.left) << c.x << "," << c.y;
    EXPECT_EQ(c.right, rect.right) << c.x << "," << c.y;
    EXPECT_EQ(c.top, rect.top) << c.x << "," << c.y;
    EXPECT_EQ(c.bottom, rect.bottom) << c.x << "," << c.y;
    const platform::SWP back =
        windows::ToSystemRect(rect.left, rect.right, rect.top, rect.bottom, c.height);
    EXPECT_EQ(c.x, back.x);
    EXPECT_EQ(c.y, back.y);
    EXPECT_EQ(c.cx, back.cx);
    EXPECT_EQ(c.cy, back.cy);
  }
}

// Only the low 16 bits count, read as a signed number: 70000 - 65536 = 4464, and 32768, the first
// value with the top bit set, becomes -32768.
TEST(WindowPosition, ReportedValuesAreSixteenBitSigned) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0}, {32767, 32767}, {32768, -32768}, {65535, -1}, {65536, 0}, {-1, -1}, {70000, 4464}};
  for (const auto& [value, reported] : cases)
    EXPECT_EQ(reported, windows::SignExtend16(value)) << value;
}

TEST(WindowPosition, ShowWordsAndFlags) {
  // Several flags may be set at once, and the order of precedence is hidden, then minimized, then
  // maximized.
  EXPECT_EQ("HIDDEN", windows::ShowWord(SWP_HIDE | SWP_MINIMIZE | SWP_MAXIMIZE));
  EXPECT_EQ("MINIMIZED", windows::ShowWord(SWP_MINIMIZE | SWP_MAXIMIZE));
  EXPECT_EQ("MAXIMIZED", windows::ShowWord(SWP_MAXIMIZE));
  EXPECT_EQ("NORMAL", windows::ShowWord(0));
  // The window's present state matters only for NORMAL: a minimized or maximized window is
  // restored, any other is sized and moved. A word that is not known, such as "ICONIC", is treated
  // like NORMAL. HIDDEN is the one word whose flags lack SWP_SHOW.
  struct Case {
    const char* show;
    bool minimized_or_maximized;
    std::uint32_t flags;
  } cases[] = {
      {"HIDDEN", false, SWP_HIDE},
      {"HIDDEN", true, SWP_HIDE},
      {"MINIMIZED", false, SWP_MINIMIZE | SWP_SHOW},
      {"MAXIMIZED", true, SWP_MAXIMIZE | SWP_SHOW},
      {"NORMAL", false, SWP_SIZE | SWP_MOVE | SWP_SHOW},
      {"NORMAL", true, SWP_RESTORE | SWP_SHOW},
      {"", false, SWP_SIZE | SWP_MOVE | SWP_SHOW},
      {"hidden", false, SWP_SIZE | SWP_MOVE | SWP_SHOW},  // the words are compared exactly
      {"ICONIC", true, SWP_RESTORE | SWP_SHOW},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.flags, windows::ShowFlags(c.show, c.minimized_or_maximized))
        << c.show << " " << c.minimized_or_maximized;
}

}  // namespace
