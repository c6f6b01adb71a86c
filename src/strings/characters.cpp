/*
 * Walks text from the front one character at a time: the lead byte gives a sequence's length and
 * the range of its second byte, and the sequence counts only when all of it is present and fits.
 * Anything else is one byte, so each step moves forward and the walk ends whatever the bytes hold.
 * Splitting, counting and cutting share this step and so agree on where characters begin.
 */
#include "strings/characters.h"

namespace strings {
namespace {

unsigned char Byte(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range the byte after a lead byte must fall in: it excludes overlong
// forms, surrogates and code points above U+10FFFF.
struct SequenceForm {
  std::size_t size;
  unsigned char second_low, second_high;
};

SequenceForm FormOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  // ASCII, and bytes that cannot lead a sequence, such as 0x80, 0xC0 or 0xF5.
  return {1, 0, 0};
}

}  // namespace

std::size_t CharacterSize(std::string_view text, std::size_t at) {
  const SequenceForm form = FormOf(Byte(text, at));
  // A sequence cut short by the end of the text falls apart: a final E2 82 counts as two
  // characters.
  if (form.size == 1 || text.size() - at < form.size) return 1;
  const unsigned char second = Byte(text, at + 1);
  if (second < form.second_low || second > form.second_high) return 1;
  for (std::size_t i = 2; i < form.size; ++i)
    if (!IsContinuation(Byte(text, at + i))) return 1;
  return form.size;
}

std::vector<std::string_view> SplitCharacters(std::string_view text) {
  std::vector<std::string_view> characters;
  characters.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = CharacterSize(text, at);
    characters.push_back(text.substr(at, size));
    at += size;
  }
  return characters;
}

std::size_t CountCharacters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += CharacterSize(text, at)) ++count;
  return count;
}

std::string_view CutToCharacters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < limit && at < text.size(); ++count)
    at += CharacterSize(text, at);
  return text.substr(0, at);
}

}  // namespace strings
