#pragma once
// Attributes of a name whose status is already known, for directory
// searches that have it in hand.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

// `mode` is the status of `name` with links followed.
std::uint32_t AttributesOf(const std::string& name, mode_t mode);

}  // namespace platform
