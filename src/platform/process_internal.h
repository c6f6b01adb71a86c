#pragma once
// Reading /proc, shared by the snapshot and the tree's end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::proc {

// The fields of a /proc stat line that the package uses.
struct StatFields {
  std::string command_name;  // between the parentheses
  char state = '?';
  std::int64_t parent_id = 0;
  std::int64_t session_id = 0;
  std::uint64_t flags = 0;
  std::uint64_t user_ticks = 0;
  std::uint64_t system_ticks = 0;
  std::int32_t nice = 0;
  std::int64_t thread_count = 0;
  std::uint64_t start_time = 0;
};

// The kernel marks its own threads so in the flags field.
inline constexpr std::uint64_t kKernelThreadFlag = 0x00200000;

// False for a line that is not a stat line. The command name may hold
// blanks and parentheses: the fields begin after the last ')'.
bool ParseStat(std::string_view text, StatFields& fields);

// The last file read into a buffer kept between reads: growing a string
// fills its new part with zeros, which for every small file would cost more
// than the read itself.
struct FileText {
  std::string buffer;
  std::size_t size = 0;
  std::string_view view() const { return {buffer.data(), size}; }
};

// Reads a whole file relative to a directory descriptor (AT_FDCWD for a
// path); false when it cannot be opened or read.
bool ReadFileAt(int directory, const char* name, FileText& text);

// The stat of /proc/<id> under `proc_root`.
bool ReadProcessStat(const std::string& proc_root, std::int64_t id, StatFields& fields);

// A name that is all decimal digits, as /proc's process directories are.
bool DecimalName(const char* name, std::int64_t& value);

}  // namespace platform::proc
