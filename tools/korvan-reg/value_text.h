#pragma once
// How korvan-reg shows, exports and reads value data.
#include <cstdint>
#include <optional>
#include <string>

namespace korvan_reg {

struct Value {
  std::string name;
  std::uint32_t type = 0;
  std::string data;
};

// "REG_SZ", ..., or "type N".
std::string TypeName(std::uint32_t type);

// Data as `get` and `list` show it: strings as text without their
// terminating zero, REG_DWORD and REG_QWORD in decimal, anything else as
// hex digits.
std::string Shown(const Value& value);

// One value line of the export, in the .reg text style.
std::string ExportLine(const Value& value);
// The "[path]" line of a key in the export, line breaks shown as \r and \n.
std::string KeyHeader(std::string_view path);

// The bytes stored for `data` given as `type` (a REG_ name, any case), and
// the type's code; nothing when the data does not fit the type. Strings get
// their terminating zero.
std::optional<std::string> Encode(const std::string& type, const std::string& data,
                                  std::uint32_t& code);

}  // namespace korvan_reg
