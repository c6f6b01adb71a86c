// The operating-system version text and the numbers it is made from.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "platform/sysinfo.h"
#include "system/version.h"

namespace {

// Checks how version numbers become text and where they come from. One table covers the wording,
// in which major 20 with certain minors has a name of its own and other pairs are spelled out. The
// rest parses kernel release strings, then compares the system query with the parsed release of
// the running kernel.
TEST(OsVersionText, NamedVersionsAndAllOthers) {
  struct Case {
    std::uint32_t major, minor, revision;
    const char* text;
  } cases[] = {
      {20, 0, 3, "OS/2 2.0 Revision 3"},
      {20, 10, 0, "OS/2 2.1 Revision 0"},
      {20, 11, 1, "OS/2 2.11 Revision 1"},
      {20, 30, 8, "OS/2 Warp 3.0 Revision 8"},
      {20, 40, 9, "OS/2 Warp 4.0 Revision 9"},
      {20, 45, 0, "OS/2 Major 20 Minor 45 Revision 0"},
      {6, 1, 0, "OS/2 Major 6 Minor 1 Revision 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(system_info::OsVersionText(c.major, c.minor, c.revision), c.text);
}

// Parsing stops at the first character that does not continue the numbers, so "6.1rc2" has
// revision 0, not 2. Missing numbers are 0, and one too large for 32 bits becomes 4294967295.
TEST(KernelRelease, FirstThreeNumbers) {
  struct Case {
    const char* release;
    std::uint32_t major, minor, revision;
  } cases[] = {
      {"6.1.0-28-amd64", 6, 1, 0}, {"5.15.153.1-microsoft-standard", 5, 15, 153},
      {"6.8", 6, 8, 0},            {"4.19.0", 4, 19, 0},
      {"6.1rc2", 6, 1, 0},         {"", 0, 0, 0},
      {"99999999999.1.2", 4294967295u, 1, 2},
  };
  for (const Case& c : cases) {
    const platform::VersionNumbers v = platform::ParseKernelRelease(c.release);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
    EXPECT_EQ(v.revision, c.revision) << c.release;
  }
}

TEST(KernelRelease, QuerySysInfoAnswersTheRunningKernel) {
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const platform::VersionNumbers expected = platform::ParseKernelRelease(name.release);
  std::uint32_t values[3] = {7, 7, 7};
  ASSERT_EQ(platform::DosQuerySysInfo(11, 13, values, sizeof values), platform::NO_ERROR);
  EXPECT_EQ(values[0], expected.major);
  EXPECT_EQ(values[1], expected.minor);
  EXPECT_EQ(values[2], expected.revision);
  std::uint32_t minor = 0;
  ASSERT_EQ(platform::DosQuerySysInfo(12, 12, &minor, sizeof minor), platform::NO_ERROR);
  EXPECT_EQ(minor, expected.minor);
  // Three values need 12 bytes, so a buffer of 8 is refused, as is a range that runs backwards.
  EXPECT_EQ(platform::DosQuerySysInfo(11, 13, values, 8), platform::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(platform::DosQuerySysInfo(13, 11, values, sizeof values), platform::ERROR_INVALID_PARAMETER);
}

}  // namespace
