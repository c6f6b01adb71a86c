#pragma once
// File times from the Unix clock, for the calls that report them.
#include <cstdint>

#include "platform/files.h"

namespace platform {

// The file time of a Unix time; times before 1601 become 0.
FILETIME FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace platform
