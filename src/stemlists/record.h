#pragma once
// The item record (StemItemRecord): the byte layout in which a stem is kept
// in a list, little-endian.
//   0  size of the whole record      4  reserved, 0
//   8  n, the number of variables   12  reserved, 0
//  16  target text, then the stem name, then n pairs of tail and value,
//      each zero-terminated (a record read from a stem-list file ends in
//      one more zero byte).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stemlists {

inline constexpr std::size_t kRecordHeaderSize = 16;

// The text before its first NUL: records and saved blocks are read back
// as zero-terminated texts, so a NUL inside one would shift every later
// pair.
std::string_view UpToNul(std::string_view text);

// A record being built: the header, target and stem name first, then one
// pair after another.
class RecordBuilder {
 public:
  RecordBuilder(std::string_view target, std::string_view stem);
  void Add(std::string_view tail, std::string_view value);
  // The finished record, with one extra zero byte when asked (file form);
  // nullopt when it would not fit the 32-bit size field.
  std::optional<std::string> Finish(bool extra_zero = false);
  std::uint32_t count() const { return count_; }

 private:
  std::string bytes_;
  std::uint32_t count_ = 0;
};

// What a record holds. Views point into the record's bytes.
struct ItemView {
  std::string_view target;
  std::string_view stem;
  std::vector<std::pair<std::string_view, std::string_view>> variables;
};

// Reads a record, never past its size (nor past the bytes given); texts end
// at their zero byte or at the record's end. nullopt when it is shorter
// than its header.
std::optional<ItemView> ParseRecord(std::string_view record);

// The target and stem name alone, for matching without a copy.
bool RecordNames(std::string_view record, std::string_view& target, std::string_view& stem);

}  // namespace stemlists
