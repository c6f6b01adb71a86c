#pragma once
// What the fuzz targets share: a failed check stops the run as a crash, and
// an input is cut into fields at a separator byte.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first `count - 1` fields end at `separator`; the last takes the rest.
// Missing fields are empty.
inline std::vector<std::string_view> Fields(std::string_view input, char separator,
                                            std::size_t count) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < count) {
    const std::size_t at = input.find(separator);
    fields.push_back(input.substr(0, at));
    input = at == input.npos ? std::string_view() : input.substr(at + 1);
  }
  fields.push_back(input);
  return fields;
}

}  // namespace fuzz
