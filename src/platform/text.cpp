/*
 * Maps ASCII letters byte by byte, in place or on a copy, and compares strings by their lowered
 * bytes.
 */
#include "platform/text.h"

#include <algorithm>

namespace platform {
namespace {

// Plain range tests keep the result independent of the locale, unlike toupper.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void CharUpper(std::string& text) { std::transform(text.begin(), text.end(), text.begin(), Upper); }
void CharLower(std::string& text) { std::transform(text.begin(), text.end(), text.begin(), Lower); }

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  CharUpper(out);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  CharLower(out);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Sizes come first because std::equal reads as many bytes from b as a holds.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace platform
