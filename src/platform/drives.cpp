#include "platform/files.h"

namespace platform {

// Not built yet: each answers as a failed call.
std::vector<std::string> GetLogicalDriveStrings() { return {}; }
std::uint32_t GetDriveType(const std::string&) { return DRIVE_UNKNOWN; }

}  // namespace platform
