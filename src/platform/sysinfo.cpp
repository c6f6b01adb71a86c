/*
 * Cuts the kernel release string from uname into up to three numbers, stopping after the first
 * that no dot follows, and copies the requested run of them to the caller.
 */
#include "platform/sysinfo.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// Reads the digits at the front of `text` and moves past them and one dot.
std::uint32_t TakeNumber(std::string_view& text, bool& ended) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  // Clamping at each digit keeps value * 10 + 9 inside 64 bits.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(text[i] - '0'), UINT32_MAX);
  // In "5.15-rc1" the dash after 15 sets this, so the revision is not read and stays 0.
  ended = ended || i == 0 || i >= text.size() || text[i] != '.';
  text.remove_prefix(i < text.size() && text[i] == '.' ? i + 1 : i);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

VersionNumbers ParseKernelRelease(std::string_view release) {
  VersionNumbers v;
  bool ended = false;
  v.major = TakeNumber(release, ended);
  if (!ended) v.minor = TakeNumber(release, ended);
  if (!ended) v.revision = TakeNumber(release, ended);
  return v;
}

APIRET DosQuerySysInfo(std::uint32_t first, std::uint32_t last, std::uint32_t* values,
                       std::uint32_t buffer_bytes) {
  if (values == nullptr || last < first || first < QSV_VERSION_MAJOR ||
      last > QSV_VERSION_REVISION)
    return ERROR_INVALID_PARAMETER;
  if (buffer_bytes < (last - first + 1) * sizeof(std::uint32_t)) return ERROR_INVALID_PARAMETER;
  utsname name{};
  if (uname(&name) != 0) return ERROR_INVALID_PARAMETER;
  const VersionNumbers v = ParseKernelRelease(name.release);
  const std::uint32_t all[] = {v.major, v.minor, v.revision};
  // With first 12 and last 13, values[0] gets the minor number and values[1] the revision.
  for (std::uint32_t index = first; index <= last; ++index)
    values[index - first] = all[index - QSV_VERSION_MAJOR];
  return NO_ERROR;
}

}  // namespace platform
