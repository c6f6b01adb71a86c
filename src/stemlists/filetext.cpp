/*
 * Turns items into the lines of a stem-list file and back, and reads and writes the files that
 * hold them. HeaderLine and VariableLine build single lines, while ParseHeaderLine and
 * ParseVariableLine cut a line into views of that same line, so the caller must keep the line
 * alive while it uses the fields. Both readers go through one open with a size limit. Writing
 * either extends an existing file in place or hands over the whole content for an atomic write.
 */
#include "stemlists/filetext.h"

#include "files/lines.h"
#include "platform/files.h"

namespace stemlists {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Opens with OPEN_EXISTING, so a file that vanished after the caller's check makes this fail and
// no new one is created here.
bool AppendToFile(const std::string& resolved, std::string_view text) {
  const platform::HANDLE file = platform::CreateFile(
      resolved, platform::GENERIC_READ | platform::GENERIC_WRITE,
      platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  // The write runs only once the pointer has reached the end; without that order the text would
  // land over the start of the file.
  const bool ok = platform::SetFilePointerEx(file, 0, nullptr, platform::FILE_END) &&
                  platform::WriteAll(file, text);
  platform::CloseHandle(file);
  return ok;
}

// Opened through the line engine: never waiting for a FIFO, refusing what
// is not a regular file.
bool OpenWithinLimit(const std::string& resolved, files::ReadableFile& file) {
  // The empty name is turned away before any open, and the size test comes last because only a
  // successful open fills it in. A file of exactly kStemFileLimit bytes still passes.
  return !resolved.empty() && files::OpenReadable(resolved, file) && file.size <= kStemFileLimit;
}

}  // namespace

std::optional<std::string> ReadStemFile(const std::string& resolved) {
  files::ReadableFile file;
  if (!OpenWithinLimit(resolved, file)) return std::nullopt;
  std::string content(static_cast<std::size_t>(file.size), '\0');
  // The buffer has the size seen at the open, so a short read would leave NUL bytes at its end; it
  // counts as a failure instead.
  if (files::ReadAt(file, 0, content.data(), content.size()) != content.size())
    return std::nullopt;
  return content;
}

bool IsReadableStemFile(const std::string& resolved) {
  files::ReadableFile file;
  return OpenWithinLimit(resolved, file);
}

std::string HeaderLine(std::string_view stem, std::uint32_t id, std::string_view target) {
  std::string line = "*";
  line.append(stem).append(";").append(std::to_string(id)).append(";");
  line.append(target).append(";").append(kLineEnd);
  return line;
}

std::string VariableLine(std::string_view name, std::string_view value) {
  std::string line(name);
  line.append("=\"").append(value).append("\"").append(kLineEnd);
  return line;
}

// A missing file is made whole, so that a failed write leaves none behind.
bool WriteStemFileText(const std::string& resolved, bool append, std::string_view text) {
  if (resolved.empty()) return false;
  // Append mode alone does not choose the in-place path: the file must exist as well. Appending to
  // a missing file therefore goes through the atomic write.
  const bool exists = platform::GetFileAttributes(resolved) != platform::INVALID_FILE_ATTRIBUTES;
  return append && exists ? AppendToFile(resolved, text)
                          : platform::WriteFileAtomically(resolved, text);
}

// "*A;7;T;" has its semicolons at 2, 4 and 6, which gives stem "A", id "7" and target "T". A field
// counts only when its closing semicolon is there: "*A;7" yields the stem alone, with id and
// target left as nullopt. An empty field that is closed is present but empty.
std::optional<HeaderFields> ParseHeaderLine(std::string_view line) {
  if (line.empty() || line.front() != '*') return std::nullopt;
  const std::size_t first = line.find(';');
  if (first == std::string_view::npos) return std::nullopt;
  HeaderFields fields;
  fields.stem = line.substr(1, first - 1);
  const std::size_t second = line.find(';', first + 1);
  if (second == std::string_view::npos) return fields;
  fields.id = line.substr(first + 1, second - first - 1);
  const std::size_t third = line.find(';', second + 1);
  if (third != std::string_view::npos) fields.target = line.substr(second + 1, third - second - 1);
  return fields;
}

std::optional<VariableFields> ParseVariableLine(std::string_view line) {
  // The first dot ends the stem, so a tail may hold further dots: A.B.C="x" has stem "A" and tail
  // "B.C". A line for the stem's own value has nothing between the dot and the "=", and gets an
  // empty tail.
  const std::size_t dot = line.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::size_t equals = line.find('=', dot + 1);
  if (equals == std::string_view::npos) return std::nullopt;
  const std::size_t open = line.find('"', equals + 1);
  const std::size_t close = line.rfind('"');
  // Equal positions mean a single quote, with no closing one. Past this test close is greater than
  // open, so the length below cannot wrap; for "" it is 0.
  if (open == std::string_view::npos || close == open) return std::nullopt;
  return VariableFields{line.substr(0, dot), line.substr(dot + 1, equals - dot - 1),
                        line.substr(open + 1, close - open - 1)};
}

}  // namespace stemlists
