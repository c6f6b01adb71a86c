#include "platform/files.h"

namespace platform {

// Not built yet: each answers as a failed call.
bool FileTimeToLocalFileTime(const FILETIME&, FILETIME*) { return false; }
bool FileTimeToSystemTime(const FILETIME&, SYSTEMTIME*) { return false; }

}  // namespace platform
