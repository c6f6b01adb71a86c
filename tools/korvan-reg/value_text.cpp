/*
 * Turns registry value data into text and typed text back into the bytes to store. One path leads
 * outwards: Shown gives the plain form for people, while KeyHeader and ExportLine build export
 * lines, falling back to hex bytes whenever a shorter form could not carry the data exactly. The
 * other leads inwards: Encode picks a parser by type name and returns nothing if the text does not
 * fit. Numbers are stored lowest byte first in both directions, and strings carry one terminating
 * zero that is added on the way in and hidden on the way out. No state is kept between calls.
 */
#include "value_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/registry.h"
#include "platform/text.h"

namespace korvan_reg {

using namespace platform;

namespace {

// The separator goes before each byte but the first: 0a and ff give 0a,ff with a comma and 0aff
// with an empty separator.
std::string Hex(std::string_view bytes, const char* separator) {
  std::string out;
  char digits[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a byte such as 0xff could be widened as a negative number and print as more
    // than two digits.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i > 0) out += separator;
    out += digits;
  }
  return out;
}

// REG_MULTI_SZ is left out, since its data is several strings with zeros between them; it is shown
// as hex.
bool IsString(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// A string's data without its terminating zero.
std::string_view StringData(std::string_view data) {
  // Takes off one zero at most. A second one stays in the view, where Quotable finds it.
  if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  return data;
}

std::uint64_t LittleEndian(std::string_view data) {
  std::uint64_t number = 0;
  // Starts at the last byte, the highest: 2c 01 00 00 gives 0, 0, 1 and then 1 * 256 + 44 = 300.
  // Callers pass 4 or 8 bytes, which fit the result.
  for (std::size_t i = data.size(); i-- > 0;) number = number << 8 | static_cast<unsigned char>(data[i]);
  return number;
}

}  // namespace

std::string TypeName(std::uint32_t type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "type " + std::to_string(type);
  }
}

std::string Shown(const Value& value) {
  if (IsString(value.type)) return std::string(StringData(value.data));
  // The length is tested as well as the type: a REG_DWORD of three bytes is shown as hex and not
  // as a number.
  if ((value.type == REG_DWORD && value.data.size() == 4) ||
      (value.type == REG_QWORD && value.data.size() == 8))
    return std::to_string(LittleEndian(value.data));
  return Hex(value.data, "");
}

namespace {

// Quoted as the .reg text format quotes: backslash and quote escaped, and
// line breaks (which only names can hold here) as \r and \n, so that every
// entry stays on its line.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      out += c == '\r' ? "\\r" : "\\n";
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A string that the quoted form can carry: one terminating zero, no other
// zero and no line break.
bool Quotable(const Value& value) {
  // Data without a final zero is refused because the quoted form implies one. A lone zero passes
  // and is written as "".
  if (value.type != REG_SZ || value.data.empty() || value.data.back() != '\0') return false;
  const std::string_view text = StringData(value.data);
  // The length 3 is needed: built from the literal alone, the set would end at its first
  // character, the zero.
  return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

}  // namespace

std::string KeyHeader(std::string_view path) {
  std::string out = "[";
  for (const char c : path) {
    // Only line breaks are escaped. Backslashes stay single, as they separate the keys of the
    // path.
    if (c == '\r' || c == '\n') out += c == '\r' ? "\\r" : "\\n";
    else out += c;
  }
  return out + "]";
}

std::string ExportLine(const Value& value) {
  std::string line = value.name.empty() ? "@" : Quoted(value.name);
  if (Quotable(value)) return line + "=" + Quoted(StringData(value.data));
  // Always eight digits, so 300 becomes dword:0000012c. A REG_DWORD of any other length goes on to
  // the last form, which names the type code.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    char number[16];
    std::snprintf(number, sizeof number, "%08llx",
                  static_cast<unsigned long long>(LittleEndian(value.data)));
    return line + "=dword:" + number;
  }
  if (value.type == REG_BINARY) return line + "=hex:" + Hex(value.data, ",");
  char type[16];
  std::snprintf(type, sizeof type, "%x", value.type);
  return line + "=hex(" + type + "):" + Hex(value.data, ",");
}

namespace {

std::optional<std::string> ParseHex(std::string_view text) {
  std::string bytes;
  // Empty text passes and gives a value of no bytes, which is not the same as the failure result.
  if (text.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair(text.substr(i, 2));
    const long byte = std::strtol(pair.c_str(), &end, 16);
    // strtol alone would accept a blank or a sign before a digit, so the first character must be a
    // hex digit; the end test catches a bad second one, as in 1g.
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return std::nullopt;
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

std::optional<std::string> ParseNumber(std::string_view text, std::size_t width) {
  // Digits only, since strtoull would also take blanks and turn -1 into a huge number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would look
  // like this one.
  errno = 0;
  const unsigned long long number = std::strtoull(std::string(text).c_str(), nullptr, 10);
  if (errno != 0 || (width == 4 && number > 0xFFFFFFFFull)) return std::nullopt;
  std::string bytes;
  // The reverse of LittleEndian: 300 with width 4 gives 2c 01 00 00.
  for (std::size_t i = 0; i < width; ++i) bytes += static_cast<char>(number >> (8 * i) & 0xFF);
  return bytes;
}

}  // namespace

// The code may be set even when nothing is returned, so a caller has to test the result before
// using it.
std::optional<std::string> Encode(const std::string& type, const std::string& data,
                                  std::uint32_t& code) {
  const std::string upper = AsciiUpper(type);
  if (upper == "REG_SZ" || upper == "REG_EXPAND_SZ") {
    code = upper == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
    return data + std::string(1, '\0');
  }
  if (upper == "REG_DWORD" || upper == "REG_QWORD") {
    code = upper == "REG_DWORD" ? REG_DWORD : REG_QWORD;
    return ParseNumber(data, code == REG_DWORD ? 4 : 8);
  }
  if (upper != "REG_BINARY") return std::nullopt;
  code = REG_BINARY;
  return ParseHex(data);
}

}  // namespace korvan_reg
