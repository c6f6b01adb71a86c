#pragma once
// Characters of text as the strings functions count them: a well-formed
// UTF-8 sequence is one character, any other byte is one character of its
// own, so single-byte text behaves byte by byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace strings {

// Characters kept of a string argument and of a result.
inline constexpr std::size_t kCharacterLimit = 1023;

// Bytes of the character that begins at `at` (at < text.size()).
std::size_t CharacterSize(std::string_view text, std::size_t at);
// The characters of the text in order, as views into it.
std::vector<std::string_view> SplitCharacters(std::string_view text);
std::size_t CountCharacters(std::string_view text);
// The text cut after `limit` characters, never inside a character.
std::string_view CutToCharacters(std::string_view text, std::size_t limit = kCharacterLimit);

}  // namespace strings
