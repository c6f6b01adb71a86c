#pragma once
// The operating-system version text.
#include <cstdint>
#include <string>

namespace system_info {

// The text for the system's major and minor version and its revision.
std::string OsVersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t revision);

}  // namespace system_info
