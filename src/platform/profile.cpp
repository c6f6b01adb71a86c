/*
 * Reads and changes single entries of text files made of "[section]" headers and "key=value"
 * lines. Each call reads the whole file afresh into a vector of lines and keeps nothing
 * afterwards. Reading and writing share the same section and key search, which ignores case and
 * takes the first match. A write edits the vector in memory and passes the joined text to
 * WriteFileAtomically, so lines it does not touch, comments among them, keep their text.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string Trim(const std::string& text) {
  // Blank text needs the early return, since there is no first position to cut from. After it the
  // search from the end cannot fail.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The content of a regular file of at most kProfileLimit bytes; opened
// without waiting, so that a FIFO never blocks and a device is never read.
// An empty text for a missing file; nothing for one that cannot be used.
std::optional<std::string> ReadProfileText(const char* file) {
  const Descriptor fd(open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // A missing file counts as empty, which lets a write create it.
  if (!fd.valid()) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  struct stat st {};
  if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > static_cast<off_t>(kProfileLimit))
    return std::nullopt;
  // One byte more than the limit, so that a file which grew after the size check shows itself by
  // filling it.
  std::string text(kProfileLimit + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t got = read(fd.fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  // Grown past the bound since the check: as unusable as a larger file.
  if (used > kProfileLimit) return std::nullopt;
  text.resize(used);
  return text;
}

// Accepts LF and CRLF ends. A final line end adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    // Without a further line end the search gives npos, which min turns into the end of the text;
    // `at` then passes it and the loop stops.
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = lf + 1;
  }
  return lines;
}

std::optional<std::vector<std::string>> ReadLines(const char* file) {
  const std::optional<std::string> text = ReadProfileText(file);
  if (!text) return std::nullopt;
  return SplitLines(*text);
}

// The section a "[name]" line opens, or nothing for other lines.
bool SectionName(const std::string& line, std::string& name) {
  const std::string trimmed = Trim(line);
  // Text after the bracket makes it no header. "[ Main ]" opens "Main".
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  name = Trim(trimmed.substr(1, trimmed.size() - 2));
  return true;
}

bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  // Splits at the first '=', so "path = a=b" has the key "path" and the value "a=b".
  const auto equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(line.substr(0, equals));
  value = Trim(line.substr(equals + 1));
  return !key.empty();
}

// Index range [begin, end) of the lines inside the section, begin at its header.
bool FindSection(const std::vector<std::string>& lines, const char* section, std::size_t& begin,
                 std::size_t& end) {
  std::string name;
  for (begin = 0; begin < lines.size(); ++begin)
    if (SectionName(lines[begin], name) && EqualsNoCase(name, section)) break;
  if (begin == lines.size()) return false;
  // The section runs to the next header of any name: in "[a]", "x=1", "[b]" the section a is the
  // range 0 to 2.
  for (end = begin + 1; end < lines.size() && !SectionName(lines[end], name);) ++end;
  return true;
}

// `value` is overwritten by every key line passed on the way, so it means something only when the
// result is true.
bool FindKey(const std::vector<std::string>& lines, std::size_t begin, std::size_t end,
             const char* key, std::size_t& at, std::string& value) {
  std::string name;
  for (at = begin + 1; at < end; ++at)
    if (KeyLine(lines[at], name, value) && EqualsNoCase(name, key)) return true;
  return false;
}

void ApplyWrite(std::vector<std::string>& lines, const char* section, const char* key,
                const char* value) {
  std::size_t begin = 0, end = 0, at = 0;
  std::string old;
  const bool has_section = FindSection(lines, section, begin, end);
  if (key == nullptr) {
    // Takes everything up to the next header, blank and comment lines included.
    if (has_section) lines.erase(lines.begin() + begin, lines.begin() + end);
    return;
  }
  const bool has_key = has_section && FindKey(lines, begin, end, key, at, old);
  if (value == nullptr) {
    if (has_key) lines.erase(lines.begin() + at);
    return;
  }
  // Keeps the line up to and including '=', so "Name = old" set to "new" becomes "Name =new".
  if (has_key) {
    // The key keeps the spelling it was first written with.
    lines[at] = lines[at].substr(0, lines[at].find('=') + 1) + value;
    return;
  }
  const std::string line = std::string(key) + "=" + value;
  // Steps back over blank lines, so the new key joins the others and the gap before the next
  // section stays. With "[a]", "x=1", "", "[b]" it goes in at index 2.
  if (has_section) {
    while (end > begin + 1 && Trim(lines[end - 1]).empty()) --end;
    lines.insert(lines.begin() + end, line);
  } else {
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(line);
  }
}

}  // namespace

std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* default_value, char* buffer,
                                      std::uint32_t size, const char* file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string value = default_value != nullptr ? default_value : "";
  if (section != nullptr && key != nullptr && file != nullptr) {
    // An unusable file is treated like an empty one here: the caller gets the default.
    const std::vector<std::string> lines = ReadLines(file).value_or(std::vector<std::string>());
    std::size_t begin = 0, end = 0, at = 0;
    std::string found;
    if (FindSection(lines, section, begin, end) && FindKey(lines, begin, end, key, at, found))
      value = found;
  }
  // Leaves room for the terminator, which the result does not count: "hello" in a buffer of 4
  // gives "hel" and 3.
  const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  // A null key or value is allowed and means removal: of the whole section, or of the one key.
  if (section == nullptr || file == nullptr) return false;
  // A file that cannot be read whole is never replaced by a part of it.
  std::optional<std::vector<std::string>> lines = ReadLines(file);
  // This is where an unusable file differs from a missing one, which arrives as an empty vector
  // and is written.
  if (!lines) return false;
  ApplyWrite(*lines, section, key, value);
  std::string text;
  // Every line ends in LF, so a file with CRLF ends is converted by its first write.
  for (const std::string& line : *lines) text += line + "\n";
  return WriteFileAtomically(file, text);
}

}  // namespace platform
