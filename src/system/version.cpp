/*
 * Looks the major and minor pair up in a small table of formats and falls back to a generic text:
 * 20, 40 with revision 5 gives "OS/2 Warp 4.0 Revision 5", while 20, 45 gives "OS/2 Major 20 Minor
 * 45 Revision 5".
 */
#include "system/version.h"

#include <cstdio>

namespace system_info {
namespace {

struct NamedVersion {
  std::uint32_t major, minor;
  const char* format;  // takes the revision
};

constexpr NamedVersion kNamedVersions[] = {
    {20, 0, "OS/2 2.0 Revision %lu"},      {20, 10, "OS/2 2.1 Revision %lu"},
    {20, 11, "OS/2 2.11 Revision %lu"},    {20, 30, "OS/2 Warp 3.0 Revision %lu"},
    {20, 40, "OS/2 Warp 4.0 Revision %lu"},
};

}  // namespace

std::string OsVersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t revision) {
  char text[1024];
  // %lu reads an unsigned long, which may be wider than 32 bits, so the variadic call needs the
  // converted value.
  const unsigned long rev = revision;
  for (const NamedVersion& named : kNamedVersions) {
    if (named.major == major && named.minor == minor) {
      std::snprintf(text, sizeof text, named.format, rev);
      return text;
    }
  }
  std::snprintf(text, sizeof text, "OS/2 Major %lu Minor %lu Revision %lu",
                static_cast<unsigned long>(major), static_cast<unsigned long>(minor), rev);
  return text;
}

}  // namespace system_info
