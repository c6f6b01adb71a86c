/*
 * Reads the system clock and breaks the time into calendar fields, in UTC or local time.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace platform {
namespace {

// tm counts years from 1900 and months from 0. Microseconds are cut, not rounded: 987654 gives
// 987.
SYSTEMTIME FromTm(const tm& t, long microseconds) {
  SYSTEMTIME out;
  out.wYear = static_cast<std::uint16_t>(t.tm_year + 1900);
  out.wMonth = static_cast<std::uint16_t>(t.tm_mon + 1);
  out.wDayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
  out.wDay = static_cast<std::uint16_t>(t.tm_mday);
  out.wHour = static_cast<std::uint16_t>(t.tm_hour);
  out.wMinute = static_cast<std::uint16_t>(t.tm_min);
  out.wSecond = static_cast<std::uint16_t>(t.tm_sec);
  out.wMilliseconds = static_cast<std::uint16_t>(microseconds / 1000);
  return out;
}

}  // namespace

SYSTEMTIME GetSystemTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm t{};
  gmtime_r(&now.tv_sec, &t);
  return FromTm(t, now.tv_usec);
}

SYSTEMTIME GetLocalTime(int& zone_minutes) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm t{};
  // localtime_r need not read the zone settings itself.
  tzset();
  localtime_r(&now.tv_sec, &t);
  // tm_gmtoff is in seconds: 7200 gives 120, -18000 gives -300.
  zone_minutes = static_cast<int>(t.tm_gmtoff / 60);
  return FromTm(t, now.tv_usec);
}

}  // namespace platform
