#include "platform/files.h"

namespace platform {

// Not built yet: each answers as a failed call.
HANDLE FindFirstFile(const std::string&, WIN32_FIND_DATA*) { return INVALID_HANDLE_VALUE; }
bool FindNextFile(HANDLE, WIN32_FIND_DATA*) { return false; }
bool FindClose(HANDLE) { return false; }

}  // namespace platform
