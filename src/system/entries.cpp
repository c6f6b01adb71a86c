// REXX entries of the system queries.
#include <cstdint>

#include "frame/banner.h"
#include "frame/entry.h"
#include "platform/sysinfo.h"
#include "system/version.h"

// Answers two version queries: the system's numbers are read into an array that starts as zeros
// and become one text, while the program's own is a constant.
KORVAN_FUNCTION(getosversion, {.max_args = 0}) {
  std::uint32_t numbers[3] = {0, 0, 0};
  platform::DosQuerySysInfo(platform::QSV_VERSION_MAJOR, platform::QSV_VERSION_REVISION, numbers,
                            sizeof numbers);
  return system_info::OsVersionText(numbers[0], numbers[1], numbers[2]);
}

KORVAN_FUNCTION(getkorvanversion, {.max_args = 0}) {
  return std::string(frame::kVersionText);
}
