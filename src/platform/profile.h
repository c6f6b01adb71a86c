#pragma once
// Profile (INI) files: "[section]" lines and "key=value" lines, plain text.
// Section and key names compare without regard to case and keep the case
// they were written with. Writes replace the whole file atomically (a new
// copy beside it, renamed over it), so a reader never sees half a file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Longest profile file used: a larger one, or one that is not a regular
// file (a FIFO, a device), counts as unreadable.
inline constexpr std::size_t kProfileLimit = 1024 * 1024;

// Copies the value, or `default_value` when the file, section or key is
// missing or the file unreadable, into `buffer` of `size` bytes, cut to size - 1 characters and
// zero-terminated. Returns the number of characters copied.
std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* default_value, char* buffer,
                                      std::uint32_t size, const char* file);

// Sets the key, creating the file and the section as needed. A null value
// removes the key, a null key removes the whole section. False when the file
// cannot be written, or exists and cannot be read (it is left as it was).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

}  // namespace platform
