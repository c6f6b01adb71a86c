#pragma once
// The stem-list file text: per item a header line "*stem;id;target;" and a
// line name="value" for each variable, every line ending in CR LF. Values
// are written as they are; a reader takes the text between the first quote
// after "=" and the last quote of the line, so quotes inside survive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stemlists {

std::string HeaderLine(std::string_view stem, std::uint32_t id, std::string_view target);
std::string VariableLine(std::string_view name, std::string_view value);

// Largest saved-stems or stem-list file read: a larger one, like one that is
// not a regular file, counts as a file that cannot be read.
inline constexpr std::uint64_t kStemFileLimit = std::uint64_t{1} << 30;

// The content of a regular file within kStemFileLimit; nullopt otherwise.
std::optional<std::string> ReadStemFile(const std::string& resolved);
// Whether the name is a regular file within kStemFileLimit.
bool IsReadableStemFile(const std::string& resolved);

// Writes the text to the file: appended to an existing file, or as the
// file's whole new content (a missing file appears only once it holds it
// all). False when the file cannot be written.
bool WriteStemFileText(const std::string& resolved, bool append, std::string_view text);

struct HeaderFields {
  std::string_view stem;
  std::optional<std::string_view> id, target;
};
struct VariableFields {
  std::string_view stem, tail, value;
};

// A header line: begins with "*" and holds a ";".
std::optional<HeaderFields> ParseHeaderLine(std::string_view line);
// Any other line with a "."; nullopt when it lacks the "=" or the quotes.
std::optional<VariableFields> ParseVariableLine(std::string_view line);

}  // namespace stemlists
