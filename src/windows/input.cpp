/*
 * Turns key text and mouse event words into plain data for playing, without sending any event
 * itself. Typed text is cut into tokens by ParseKeyToken, and each token becomes its own list of
 * key downs, key ups and characters. Modifiers are released before their list ends, so no token
 * leaves a key held for the next. The finished plan can be scanned for its distinct characters
 * before it is played. Mouse text is searched for known words, and the first kind that matches
 * wins: cursor, then click, then single events. Nothing is kept between calls.
 */
#include "windows/input.h"

#include <algorithm>

#include "windows/keys.h"

namespace windows {
namespace {

// The codes ParseKeyToken returns for {{} and {}}. They must equal those entries of KeyNameTable,
// since PlanToken uses them to type a character instead of pressing a key.
constexpr std::uint8_t kOpenBraceCode = 0xDB;
constexpr std::uint8_t kCloseBraceCode = 0xDD;

// The character at `i` and its length: one UTF-8 sequence, or one byte
// taken as Latin-1 when no valid sequence starts there.
std::pair<char32_t, std::size_t> DecodeCharacter(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // Leads 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upward would pass 0x10FFFF, so
  // they get length 0, as stray continuation bytes do, and end up as Latin-1.
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0               ? 3
                             : lead >= 0xF0 && lead < 0xF5               ? 4
                                                                         : 0;
  if (length <= 1 || i + length > text.size()) return {lead, 1};
  // The shift masks off the length bits of the lead. For C3 A9 the mask is 0x1F, which leaves 3,
  // and the second byte makes it (3 << 6) | 0x29 = 0xE9.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {lead, 1};
    value = (value << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {lead, 1};
  return {value, length};
}

// Walks backwards, so erasing an entry does not move those still to be visited.
void ReleaseHeld(KeyTokenPlan& plan, std::vector<std::uint8_t>& held, std::uint8_t code) {
  for (std::size_t k = held.size(); k-- > 0;) {
    if (held[k] != code) continue;
    plan.push_back({KeyAction::kUp, code});
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

// One token at `i`: the held modifiers, then a key, a brace or a
// character; `i` ends past it.
KeyTokenPlan PlanToken(std::string_view text, std::size_t& i) {
  KeyTokenPlan plan;
  std::vector<std::uint8_t> held;
  KeyToken token = ParseKeyToken(text.substr(i));
  // A repeated modifier is released before it goes down again: {SHIFT}{SHIFT}a gives down, up,
  // down, the character a, up. So `held` has no code twice.
  while (token.hold) {
    const auto code = static_cast<std::uint8_t>(token.code);
    held.push_back(code);
    plan.push_back({KeyAction::kDown, code});
    i += token.consumed;
    token = i < text.size() ? ParseKeyToken(text.substr(i)) : KeyToken{};
    if (token.hold) ReleaseHeld(plan, held, static_cast<std::uint8_t>(token.code));
  }
  if (token.code == kOpenBraceCode || token.code == kCloseBraceCode) {
    plan.push_back({KeyAction::kCharacter, token.code == kOpenBraceCode ? U'{' : U'}'});
    // For a token that does not hold, `consumed` is one short of its length: {{} reports 2 and
    // takes 3.
    i += token.consumed + 1;
  } else if (token.code != kNoToken) {
    plan.push_back({KeyAction::kDown, static_cast<std::uint32_t>(token.code)});
    plan.push_back({KeyAction::kUp, static_cast<std::uint32_t>(token.code)});
    i += token.consumed + 1;
  } else if (i < text.size()) {
    const auto [character, length] = DecodeCharacter(text, i);
    plan.push_back({KeyAction::kCharacter, character});
    i += length;
  }
  for (std::size_t k = held.size(); k-- > 0;) plan.push_back({KeyAction::kUp, held[k]});
  return plan;
}

}  // namespace

std::vector<KeyTokenPlan> PlanTyping(std::string_view text) {
  std::vector<KeyTokenPlan> plans;
  std::size_t i = 0;
  // PlanToken moves `i` by at least one byte, so the loop ends.
  while (i < text.size()) {
    KeyTokenPlan plan = PlanToken(text, i);
    if (!plan.empty()) plans.push_back(std::move(plan));
  }
  return plans;
}

// Keeps the order of first use and leaves key presses out: ab{TAB}a gives a, b.
std::vector<char32_t> PlannedCharacters(const std::vector<KeyTokenPlan>& plan) {
  std::vector<char32_t> characters;
  for (const KeyTokenPlan& token : plan)
    for (const KeyAction& action : token)
      if (action.kind == KeyAction::kCharacter &&
          std::find(characters.begin(), characters.end(), action.value) == characters.end())
        characters.push_back(action.value);
  return characters;
}

namespace {

bool Has(std::string_view text, std::string_view word) { return text.find(word) != text.npos; }

struct ClickWord {
  std::string_view word;
  std::uint32_t button;
  int clicks;
};
// Every double-click word contains LCLICK: they are tested first.
constexpr ClickWord kClickWords[] = {{"LDBLCLICK", 1, 2}, {"RDBLCLICK", 3, 2},
                                     {"MDBLCLICK", 2, 2}, {"MCLICK", 2, 1},
                                     {"RCLICK", 3, 1},    {"LCLICK", 1, 1}};

struct FlagWord {
  std::string_view word;
  std::uint32_t flag;
};
constexpr FlagWord kFlagWords[] = {{"MOVE", kMouseMove},         {"LEFTDOWN", kLeftDown},
                                   {"LEFTUP", kLeftUp},          {"RIGHTDOWN", kRightDown},
                                   {"RIGHTUP", kRightUp},        {"MIDDLEDOWN", kMiddleDown},
                                   {"MIDDLEUP", kMiddleUp}};

}  // namespace

MouseRequest ParseMouseEvent(std::string_view text) {
  MouseRequest request;
  // Tested before the other words, so a cursor name cannot be taken for a click or a flag. The 9
  // is the length of SETCURSOR.
  if (const std::size_t at = text.find("SETCURSOR"); at != text.npos) {
    std::string_view name = text.substr(at + 9);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    request.kind = MouseRequest::kSetCursor;
    request.cursor = name;
    return request;
  }
  for (const ClickWord& click : kClickWords) {
    if (!Has(text, click.word)) continue;
    request.kind = MouseRequest::kClick;
    request.button = click.button;
    request.clicks = click.clicks;
    return request;
  }
  if (Has(text, "RELWINDOW")) {
    request.flags |= kExplicitPosition;
    // The title is all that follows "MOVE ": RELWINDOW MOVE NOTES gives the title NOTES and, with
    // the flag loop below, flags 0x8001.
    if (const std::size_t at = text.find("MOVE "); at != text.npos) {
      request.relativeWindow = true;
      request.windowTitle = text.substr(at + 5);
    }
  }
  if (Has(text, "ABSOLUTE")) request.flags |= kExplicitPosition;
  for (const FlagWord& entry : kFlagWords)
    if (Has(text, entry.word)) request.flags |= entry.flag;
  // A position alone is no event: ABSOLUTE stays kNothing, while ABSOLUTE LEFTDOWN has flags
  // 0x8002 and becomes kEvents.
  if ((request.flags & ~kExplicitPosition) != 0) request.kind = MouseRequest::kEvents;
  return request;
}

}  // namespace windows
