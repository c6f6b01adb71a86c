#pragma once
// Case changes of the original system, on bytes: only ASCII letters change,
// so UTF-8 text passes through intact.
#include <string>
#include <string_view>

namespace platform {

void CharUpper(std::string& text);
void CharLower(std::string& text);
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace platform
