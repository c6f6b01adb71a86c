/*
 * Reads one brace token from the start of a text and maps key names to virtual-key codes.
 * ParseKeyToken tries the names in table order, with the wildcard handled at its own index, and
 * falls back to the repetition form when no name fits. The table's order therefore carries
 * meaning: it marks the modifiers, places the wildcard and settles which name a shared code gives
 * back. Text that begins no token yields kNoToken, which leaves the caller to treat it as a plain
 * character.
 */
#include "windows/keys.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"

namespace windows {

// An entry added or moved must keep the modifiers in the first kModifierCount places and "..." at
// kWildcardEntry. Two codes occur twice: 0x0D is found as RETURN, not CR, and 0x0A as LINEFEED,
// not LF.
const std::array<KeyName, kKeyNameCount> KeyNameTable = {{
    // 0-8: the modifiers.
    {"SHIFT", 0x10}, {"CONTROL", 0x11}, {"ALT", 0x12}, {"LSHIFT", 0xA0}, {"RSHIFT", 0xA1},
    {"LCONTROL", 0xA2}, {"RCONTROL", 0xA3}, {"LMENU", 0xA4}, {"RMENU", 0xA5},
    // 9-38.
    {"LBUTTON", 0x01}, {"RBUTTON", 0x02}, {"CANCEL", 0x03}, {"MBUTTON", 0x04}, {"BACK", 0x08},
    {"TAB", 0x09}, {"CLEAR", 0x0C}, {"RETURN", 0x0D}, {"PAUSE", 0x13}, {"CAPITAL", 0x14},
    {"ESCAPE", 0x1B}, {"SPACE", 0x20}, {"PRIOR", 0x21}, {"NEXT", 0x22}, {"END", 0x23},
    {"HOME", 0x24}, {"LEFT", 0x25}, {"UP", 0x26}, {"RIGHT", 0x27}, {"DOWN", 0x28},
    {"SELECT", 0x29}, {"PRINT", 0x2A}, {"EXECUTE", 0x2B}, {"SNAPSHOT", 0x2C}, {"INSERT", 0x2D},
    {"DELETE", 0x2E}, {"HELP", 0x2F}, {"LWIN", 0x5B}, {"RWIN", 0x5C}, {"APPS", 0x5D},
    // 39-54.
    {"NUMPAD0", 0x60}, {"NUMPAD1", 0x61}, {"NUMPAD2", 0x62}, {"NUMPAD3", 0x63},
    {"NUMPAD4", 0x64}, {"NUMPAD5", 0x65}, {"NUMPAD6", 0x66}, {"NUMPAD7", 0x67},
    {"NUMPAD8", 0x68}, {"NUMPAD9", 0x69}, {"MULTIPLY", 0x6A}, {"ADD", 0x6B},
    {"SEPARATOR", 0x6C}, {"SUBTRACT", 0x6D}, {"DECIMAL", 0x6E}, {"DIVIDE", 0x6F},
    // 55-78.
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B},
    {"F13", 0x7C}, {"F14", 0x7D}, {"F15", 0x7E}, {"F16", 0x7F}, {"F17", 0x80}, {"F18", 0x81},
    {"F19", 0x82}, {"F20", 0x83}, {"F21", 0x84}, {"F22", 0x85}, {"F23", 0x86}, {"F24", 0x87},
    // 79-91.
    {"NUMLOCK", 0x90}, {"SCROLL", 0x91}, {"PROCESSKEY", 0xE5}, {"ATTN", 0xF6}, {"CRSEL", 0xF7},
    {"EXSEL", 0xF8}, {"EREOF", 0xF9}, {"PLAY", 0xFA}, {"ZOOM", 0xFB}, {"NONAME", 0xFC},
    {"PA1", 0xFD}, {"OEM_CLEAR", 0xFE}, {"LINEFEED", 0x0A},
    // 92: the wildcard marker of search patterns, matched apart.
    {"...", 0xF0},
    // 93-100: the codes that search patterns give meaning to.
    {"STARTLINE", 0xF1}, {"ENDLINE", 0xF2}, {"ENTER", 0xF5}, {"CR", 0x0D}, {"LF", 0x0A},
    {"{", 0xDB}, {"}", 0xDD}, {"EOF", 0x1A},
}};

namespace {

constexpr std::size_t kWildcardEntry = 92;

// "{NAME}" at the start of the text, without regard to case.
bool StartsWithName(std::string_view text, std::string_view name) {
  // The caller has checked the opening brace. The size test covers both braces, so the index of
  // the closing one is in range.
  return text.size() >= name.size() + 2 && text[name.size() + 1] == '}' &&
         platform::EqualsNoCase(text.substr(1, name.size()), name);
}

std::uint32_t DecimalValue(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  // Clamping at each digit keeps the 64-bit product from overflowing however long the number is:
  // 4294967296 becomes 4294967295. No digits give 0.
  for (const char c : digits) value = std::min(kMax, value * 10 + static_cast<unsigned>(c - '0'));
  return static_cast<std::uint32_t>(value);
}

// {2,5} gives first 2, second 5 and consumed 4. Without a comma `second` keeps its default, so {3}
// gives 3 and 1, and {} gives 0 and 1. An empty part after the comma reads as 0, and numbers past
// the second are ignored.
KeyToken RepetitionToken(std::string_view text) {
  const std::size_t close = text.find('}');
  if (close == std::string_view::npos) return {};
  const std::string_view inner = text.substr(1, close - 1);
  if (inner.find_first_not_of("0123456789,") != std::string_view::npos) return {};
  KeyToken token;
  token.code = kRepetitionCode;
  token.consumed = inner.size() + 1;
  const std::size_t comma = inner.find(',');
  token.first = DecimalValue(inner.substr(0, comma));
  if (comma != std::string_view::npos) {
    const std::string_view rest = inner.substr(comma + 1);
    token.second = DecimalValue(rest.substr(0, rest.find(',')));
  }
  return token;
}

}  // namespace

KeyToken ParseKeyToken(std::string_view text) {
  if (text.empty() || text[0] != '{') return {};
  for (std::size_t i = 0; i < KeyNameTable.size(); ++i) {
    const KeyName& key = KeyNameTable[i];
    if (i == kWildcardEntry) {
      if (text.find('}') != std::string_view::npos && text.substr(0, 4) == "{...")
        return {.code = kWildcardCode, .consumed = 4};
      continue;
    }
    if (!StartsWithName(text, key.name)) continue;
    // A modifier reports its full length, 7 for {SHIFT}, so that the caller can parse on directly
    // behind it. Other names report one less, 4 for {TAB}.
    if (i < kModifierCount)
      return {.code = key.code, .consumed = key.name.size() + 2, .hold = true};
    return {.code = key.code, .consumed = key.name.size() + 1};
  }
  return RepetitionToken(text);
}

const KeyName* FindKeyByCode(std::uint8_t code) {
  const auto it = std::find_if(KeyNameTable.begin(), KeyNameTable.end(),
                               [code](const KeyName& key) { return key.code == code; });
  // The pointer leads into the constant table, so the caller must not free it.
  return it == KeyNameTable.end() ? nullptr : &*it;
}

}  // namespace windows
