#pragma once
// The current time, in UTC and in the local zone with that zone's offset at
// this moment (daylight saving as it is now).
#include "platform/files.h"

namespace platform {

SYSTEMTIME GetSystemTime();

// The local time now; `zone_minutes` gets the offset east of UTC in force.
SYSTEMTIME GetLocalTime(int& zone_minutes);

}  // namespace platform
