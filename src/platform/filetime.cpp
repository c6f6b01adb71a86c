/*
 * Converts between Unix clock times and 64-bit counts of 100-nanosecond ticks since 1601, and
 * breaks such counts into calendar fields. TicksOf and FileTimeOfTicks join and split the two
 * 32-bit halves, so the arithmetic in between runs on one integer. The two calls that take a
 * FILETIME refuse counts with the top bit set and report through SetLastError as well as their
 * result, while FileTimeFromUnix clamps out-of-range seconds and sets no error.
 */
#include <time.h>

#include <limits>

#include "platform/filetime_internal.h"

namespace platform {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMillisecond = 10'000;
// Seconds from 1601-01-01 to 1970-01-01, both UTC.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;
// The original refuses times with the top bit set.
constexpr std::uint64_t kLargestTime = std::numeric_limits<std::int64_t>::max();

std::uint64_t TicksOf(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME FileTimeOfTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// Divides while the count is still unsigned, so times before 1970 round down and the fraction
// stays positive: one tick before the epoch gives second -1 with 9,999,999 ticks left over.
std::int64_t UnixSecondsOf(std::uint64_t ticks) {
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kUnixEpochSeconds;
}

}  // namespace

FILETIME FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  // The last whole second is given up so that adding the fraction cannot pass kLargestTime, as
  // long as nanoseconds stays below one second.
  constexpr std::int64_t kLargestSeconds =
      static_cast<std::int64_t>(kLargestTime / kTicksPerSecond) - kUnixEpochSeconds - 1;
  if (seconds < -kUnixEpochSeconds) return {};
  if (seconds > kLargestSeconds) return FileTimeOfTicks(kLargestTime);
  const auto since_1601 = static_cast<std::uint64_t>(seconds + kUnixEpochSeconds);
  return FileTimeOfTicks(since_1601 * kTicksPerSecond + nanoseconds / 100);
}

// The offset is the one in force at that instant, so a winter file shows
// winter time all year round, as `ls -l` shows it.
void RefreshTimeZone() { tzset(); }

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local, bool refresh_zone) {
  const std::uint64_t ticks = TicksOf(utc);
  if (local == nullptr || ticks > kLargestTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (refresh_zone) tzset();  // localtime_r need not notice a changed TZ by itself
  const time_t seconds = UnixSecondsOf(ticks);
  tm parts {};
  if (localtime_r(&seconds, &parts) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // At UTC-5 tm_gmtoff is -18000, so tick 0 would land at -180,000,000,000, before 1601, and is
  // refused.
  const std::int64_t shifted = static_cast<std::int64_t>(ticks) + parts.tm_gmtoff * kTicksPerSecond;
  if (shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *local = FileTimeOfTicks(static_cast<std::uint64_t>(shifted));
  SetLastError(NO_ERROR);
  return true;
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* out) {
  const std::uint64_t ticks = TicksOf(time);
  const time_t seconds = UnixSecondsOf(ticks);
  tm parts {};
  if (out == nullptr || ticks > kLargestTime || gmtime_r(&seconds, &parts) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out->wYear = static_cast<std::uint16_t>(parts.tm_year + 1900);
  out->wMonth = static_cast<std::uint16_t>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<std::uint16_t>(parts.tm_wday);
  out->wDay = static_cast<std::uint16_t>(parts.tm_mday);
  out->wHour = static_cast<std::uint16_t>(parts.tm_hour);
  out->wMinute = static_cast<std::uint16_t>(parts.tm_min);
  out->wSecond = static_cast<std::uint16_t>(parts.tm_sec);
  // 12,345,678 ticks leave 2,345,678 after the whole seconds, which gives 234 ms; the rest is cut
  // off, not rounded.
  out->wMilliseconds =
      static_cast<std::uint16_t>(ticks % kTicksPerSecond / kTicksPerMillisecond);
  SetLastError(NO_ERROR);
  return true;
}

}  // namespace platform
