// The key-name table and the token parser.
#include "windows/keys.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(KeyNameTable, OrderAndCodes) {
  struct Entry {
    std::size_t index;
    const char* name;
    unsigned code;
  };
  // Runs of consecutive codes are pinned at both ends: F1 to F24 spans 23 entries (55 to 78) and
  // 23 codes (0x70 to 0x87), so an entry slipped into the run shows up.
  const Entry entries[] = {
      {0, "SHIFT", 0x10},     {2, "ALT", 0x12},        {8, "RMENU", 0xA5},    {9, "LBUTTON", 0x01},
      {13, "BACK", 0x08},     {16, "RETURN", 0x0D},    {38, "APPS", 0x5D},    {39, "NUMPAD0", 0x60},
      {48, "NUMPAD9", 0x69},  {54, "DIVIDE", 0x6F},    {55, "F1", 0x70},      {78, "F24", 0x87},
      {79, "NUMLOCK", 0x90},  {90, "OEM_CLEAR", 0xFE}, {91, "LINEFEED", 0x0A}, {92, "...", 0xF0},
      {93, "STARTLINE", 0xF1}, {95, "ENTER", 0xF5},    {96, "CR", 0x0D},      {98, "{", 0xDB},
      {99, "}", 0xDD},        {100, "EOF", 0x1A},
  };
  // This has to stop the test on failure, because the loop below indexes the table up to entry
  // 100.
  ASSERT_EQ(windows::KeyNameTable.size(), 101u);
  for (const Entry& e : entries) {
    EXPECT_EQ(windows::KeyNameTable[e.index].name, e.name) << "entry " << e.index;
    EXPECT_EQ(windows::KeyNameTable[e.index].code, e.code) << "entry " << e.index;
  }
  for (const auto& key : windows::KeyNameTable) EXPECT_LE(key.name.size(), 10u) << key.name;
}

// Code 0x0D stands in the table twice, as RETURN at 16 and as CR at 96, and the lower index wins.
// A code with no entry gives a null pointer.
TEST(KeyNameTable, LookupByCodeTakesTheFirstEntry) {
  EXPECT_EQ(windows::FindKeyByCode(0x0A)->name, "LINEFEED");
  EXPECT_EQ(windows::FindKeyByCode(0x0D)->name, "RETURN");
  EXPECT_EQ(windows::FindKeyByCode(0x10)->name, "SHIFT");
  EXPECT_EQ(windows::FindKeyByCode(0x30), nullptr);
}

TEST(ParseKeyToken, Tokens) {
  // A rejected token has code -1 and consumes nothing. Otherwise consumed counts the opening brace
  // and the name, so "{TAB}" gives 4. Held keys count the closing brace as well, so "{SHIFT}"
  // gives 7.
  struct Case {
    std::string text;
    int code;
    std::size_t consumed;
    bool hold;
    std::uint32_t first, second;
  };
  // The numeric form defaults to 0 and 1, but a comma with no digits after it makes the second
  // number 0, as in "{4,}". Numbers too large for 32 bits saturate. "{...abc}" consumes only the
  // brace and the three dots.
  const Case cases[] = {
      {"x{TAB}", -1, 0, false, 0, 1},
      {"", -1, 0, false, 0, 1},
      {"{tab}", 0x09, 4, false, 0, 1},
      {"{TAB}rest", 0x09, 4, false, 0, 1},
      {"{F1}", 0x70, 3, false, 0, 1},
      {"{F10}", 0x79, 4, false, 0, 1},
      {"{F1", -1, 0, false, 0, 1},
      {"{SHIFT}a", 0x10, 7, true, 0, 1},
      {"{rmenu}", 0xA5, 7, true, 0, 1},
      {"{CR}", 0x0D, 3, false, 0, 1},
      {"{LineFeed}", 0x0A, 9, false, 0, 1},
      {"{ENTER}", 0xF5, 6, false, 0, 1},
      {"{EOF}", 0x1A, 4, false, 0, 1},
      {"{{}", 0xDB, 2, false, 0, 1},
      {"{}}", 0xDD, 2, false, 0, 1},
      {"{...}", 0xF0, 4, false, 0, 1},
      {"{...abc}", 0xF0, 4, false, 0, 1},
      {"{...abc", -1, 0, false, 0, 1},
      {"{..x}", -1, 0, false, 0, 1},
      {"{5}", 0xF3, 2, false, 5, 1},
      {"{2,3}x", 0xF3, 4, false, 2, 3},
      {"{}", 0xF3, 1, false, 0, 1},
      {"{,7}", 0xF3, 3, false, 0, 7},
      {"{4,}", 0xF3, 3, false, 4, 0},
      {"{99999999999}", 0xF3, 12, false, 4294967295u, 1},
      {"{5", -1, 0, false, 0, 1},
      {"{x}", -1, 0, false, 0, 1},
      {"{5x}", -1, 0, false, 0, 1},
  };
  // Every field is compared for rejected tokens too, so a failed parse must leave the defaults 0
  // and 1 in place.
  for (const Case& c : cases) {
    const windows::KeyToken token = windows::ParseKeyToken(c.text);
    EXPECT_EQ(token.code, c.code) << c.text;
    EXPECT_EQ(token.consumed, c.consumed) << c.text;
    EXPECT_EQ(token.hold, c.hold) << c.text;
    EXPECT_EQ(token.first, c.first) << c.text;
    EXPECT_EQ(token.second, c.second) << c.text;
  }
}

}  // namespace
