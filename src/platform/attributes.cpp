#include "platform/files.h"

namespace platform {

// Not built yet: each answers as a failed call.
std::uint32_t GetFileAttributes(const std::string&) { return INVALID_FILE_ATTRIBUTES; }
bool SetFileAttributes(const std::string&, std::uint32_t) { return false; }

}  // namespace platform
