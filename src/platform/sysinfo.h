#pragma once
// System queries: the version numbers of the running system.
#include <cstdint>
#include <string_view>

#include "platform/errors.h"

namespace platform {

inline constexpr std::uint32_t QSV_VERSION_MAJOR = 11;
inline constexpr std::uint32_t QSV_VERSION_MINOR = 12;
inline constexpr std::uint32_t QSV_VERSION_REVISION = 13;

struct VersionNumbers {
  std::uint32_t major = 0, minor = 0, revision = 0;
};

// The first three numbers of a kernel release ("6.1.0-28-amd64" gives 6, 1,
// 0); a number that is missing is 0.
VersionNumbers ParseKernelRelease(std::string_view release);

// Fills values[0 .. last - first] with the system values of the indexes
// first..last. The version indexes are the running kernel's release numbers.
APIRET DosQuerySysInfo(std::uint32_t first, std::uint32_t last, std::uint32_t* values,
                       std::uint32_t buffer_bytes);

}  // namespace platform
