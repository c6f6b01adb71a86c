// The key syntax read into each token's key events, and mouse event texts.
#include "windows/input.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/hook.h"

namespace {

using windows::KeyAction;

// A compact form of a plan: "+10" down, "-10" up (hex), "'c'" a character
// (its code point in hex when not ASCII), tokens split by "|".
std::string Show(const std::vector<windows::KeyTokenPlan>& plan) {
  // Separators depend on whether any text exists yet, so an empty first token would leave no mark,
  // while a later empty one would show as a bare "|".
  std::string out;
  char buffer[16];
  for (const auto& token : plan) {
    if (!out.empty()) out += "|";
    for (const KeyAction& a : token) {
      // Only printable ASCII goes through %c. A control character or a code point such as U+00E9
      // falls to the second form and prints as "uE9".
      if (a.kind == KeyAction::kCharacter && a.value >= 0x20 && a.value < 0x7F)
        std::snprintf(buffer, sizeof buffer, "'%c'", static_cast<char>(a.value));
      else
        std::snprintf(buffer, sizeof buffer, "%s%X", a.kind == KeyAction::kDown ? "+"
                                                     : a.kind == KeyAction::kUp ? "-"
                                                                                 : "u",
                      a.value);
      out += buffer;
    }
  }
  return out;
}

TEST(PlanTyping, TokensAndHeldModifiers) {
  struct Case {
    const char* text;
    const char* plan;
  };
  // A held modifier goes down in the token of the next key and comes up after it, so in
  // "{SHIFT}abc" only the a is shifted. Naming it again releases it and presses it anew. Several
  // modifiers are released in reverse order, and one with no key after it becomes a token of its
  // own.
  const Case cases[] = {
      {"{SHIFT}abc", "+10'a'-10|'b'|'c'"},
      {"{SHIFT}{SHIFT}x", "+10-10+10'x'-10"},
      {"{CONTROL}{SHIFT}{END}", "+11+10+23-23-10-11"},
      {"{{}{}}", "'{'|'}'"},
      {"{tab}", "+9-9"},
      {"{F1}{F10}", "+70-70|+79-79"},
      {"{ENTER}", "+F5-F5"},  // a code without a key: the layer sends nothing
      {"a{b", "'a'|'{'|'b'"},
      {"x{ALT}", "'x'|+12-12"},
      {"{RETURN}{CR}", "+D-D|+D-D"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(windows::PlanTyping(c.text)), c.plan) << c.text;
}

TEST(PlanTyping, CharactersAreUtf8SequencesOrLatin1Bytes) {
  EXPECT_EQ(Show(windows::PlanTyping("\xC3\xA9\xE2\x82\xAC")), "uE9|u20AC");
  // Invalid or cut sequences: each byte on its own, as Latin-1.
  EXPECT_EQ(Show(windows::PlanTyping("\xE9t\xE2\x82")), "uE9|'t'|uE2|u82");
  // C0 AF would decode to 2F, which fits in one byte, so the pair is refused and each byte stands
  // alone.
  EXPECT_EQ(Show(windows::PlanTyping("\xC0\xAF")), "uC0|uAF");  // overlong
  // ED A0 80 would decode to D800, which is no character of its own.
  EXPECT_EQ(Show(windows::PlanTyping("\xED\xA0\x80")), "uED|uA0|u80");  // a surrogate
}

TEST(PlanTyping, LongTextsAreTypedWhole) {
  const std::string text(5000, 'k');
  // The trailing modifier adds one token to the 5000 characters, hence 5001. It adds nothing to
  // the planned characters, where the repeated k is listed once.
  const auto plan = windows::PlanTyping(text + "{SHIFT}");
  ASSERT_EQ(plan.size(), 5001u);
  EXPECT_EQ(windows::PlannedCharacters(plan), std::vector<char32_t>{U'k'});
}

TEST(VirtualKeys, KeysymsOfTheTable) {
  EXPECT_EQ(platform::VirtualKeyToKeysym(0x41), 0x61u);     // a
  EXPECT_EQ(platform::VirtualKeyToKeysym(0x0D), 0xFF0Du);   // Return
  EXPECT_EQ(platform::VirtualKeyToKeysym(0x79), 0xFFC7u);   // F10
  EXPECT_EQ(platform::VirtualKeyToKeysym(0xA1), 0xFFE2u);   // Shift_R
  EXPECT_EQ(platform::VirtualKeyToKeysym(0xF5), 0u);        // {ENTER}
  EXPECT_EQ(platform::VirtualKeyToKeysym(0x01), 0u);        // a mouse button
  EXPECT_EQ(platform::CharacterKeysym(U'é'), 0xE9u);
  EXPECT_EQ(platform::CharacterKeysym(U'€'), 0x20ACu);
  // A character outside Latin-1 with no keysym value of its own here gets 0x1000000 plus its code
  // point, 0x416 in this case.
  EXPECT_EQ(platform::CharacterKeysym(U'Ж'), 0x1000416u);
  EXPECT_EQ(platform::CharacterKeysym(U'\x07'), 0u);
}

TEST(ParseMouseEvent, WordsAnywhereInFixedOrder) {
  using windows::MouseRequest;
  const MouseRequest twice = windows::ParseMouseEvent("LDBLCLICK");
  EXPECT_EQ(twice.kind, MouseRequest::kClick);
  EXPECT_EQ(twice.clicks, 2);
  EXPECT_EQ(windows::ParseMouseEvent("RCLICK").button, 3u);
  // The flags are a set, so the order of the words in the text is lost.
  const MouseRequest up_down = windows::ParseMouseEvent("LEFTUP LEFTDOWN");
  EXPECT_EQ(up_down.flags, windows::kLeftDown | windows::kLeftUp);
  // The title is everything after MOVE, yet words are still looked for inside it: LEFTDOWN ends up
  // both in the title and in the flags.
  const MouseRequest rel = windows::ParseMouseEvent("RELWINDOW MOVE EDITOR LEFTDOWN");
  EXPECT_EQ(rel.flags, windows::kExplicitPosition | windows::kMouseMove | windows::kLeftDown);
  EXPECT_EQ(rel.windowTitle, "EDITOR LEFTDOWN");
  EXPECT_EQ(windows::ParseMouseEvent("ABSOLUTE MOVE ").flags,
            windows::kExplicitPosition | windows::kMouseMove);
  EXPECT_EQ(windows::ParseMouseEvent("SETCURSOR  WAIT").cursor, "WAIT");
  EXPECT_EQ(windows::ParseMouseEvent("JUMP").kind, MouseRequest::kNothing);
  // A position word without MOVE asks for nothing.
  EXPECT_EQ(windows::ParseMouseEvent("ABSOLUTE").kind, MouseRequest::kNothing);
}

}  // namespace
