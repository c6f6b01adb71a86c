// The open keywords of openfile: substrings of the upper-cased arguments,
// the first keyword of each table in its order deciding.
#include "files/handles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace {

using platform::GENERIC_READ;
using platform::GENERIC_WRITE;

struct Case {
  std::string_view access, sharing, creation;
  std::uint32_t want_access, want_share, want_creation;
};

constexpr std::uint32_t kRW = GENERIC_READ | GENERIC_WRITE;

constexpr Case kCases[] = {
    // Defaults: read and write, shared both ways, open or create.
    {"", "", "", kRW, 3, platform::OPEN_ALWAYS},
    {"nonsense", "nonsense", "nonsense", kRW, 3, platform::OPEN_ALWAYS},
    // Access: READWRITE before READ before WRITE, in any case, anywhere.
    {"readwrite", "", "", kRW, 3, platform::OPEN_ALWAYS},
    {"WRITEREAD", "", "", GENERIC_READ, 3, platform::OPEN_ALWAYS},
    {"Read", "", "", GENERIC_READ, 3, platform::OPEN_ALWAYS},
    {"for write only", "", "", GENERIC_WRITE, 3, platform::OPEN_ALWAYS},
    // Sharing: SHARENONE first, SHAREREADWRITE never taken as SHAREREAD.
    {"", "SHARENONE", "", kRW, 0, platform::OPEN_ALWAYS},
    {"", "sharereadwrite", "", kRW, 3, platform::OPEN_ALWAYS},
    {"", "SHAREREAD", "", kRW, 1, platform::OPEN_ALWAYS},
    {"", "SHAREWRITE", "", kRW, 2, platform::OPEN_ALWAYS},
    {"", "SHAREWRITE SHARENONE", "", kRW, 0, platform::OPEN_ALWAYS},
    {"", "SHAREWRITEREAD", "", kRW, 2, platform::OPEN_ALWAYS},
    // Creation, in the order CREATENEW, CREATEALWAYS, OPENEXISTING,
    // OPENALWAYS, TRUNCATEEXISTING.
    {"", "", "createnew", kRW, 3, platform::CREATE_NEW},
    {"", "", "CREATEALWAYS", kRW, 3, platform::CREATE_ALWAYS},
    {"", "", "OpenExisting", kRW, 3, platform::OPEN_EXISTING},
    {"", "", "OPENALWAYS", kRW, 3, platform::OPEN_ALWAYS},
    {"", "", "TRUNCATEEXISTING", kRW, 3, platform::TRUNCATE_EXISTING},
    {"", "", "TRUNCATEEXISTING OPENEXISTING", kRW, 3, platform::OPEN_EXISTING},
    {"", "", "OPENALWAYS CREATENEW", kRW, 3, platform::CREATE_NEW},
};

TEST(OpenKeywords, FirstKeywordOfEachTableDecides) {
  for (const Case& c : kCases) {
    const files::OpenOptions got = files::OpenOptionsFromKeywords(c.access, c.sharing, c.creation);
    const std::string label =
        std::string(c.access) + "|" + std::string(c.sharing) + "|" + std::string(c.creation);
    EXPECT_EQ(got.access, c.want_access) << label;
    EXPECT_EQ(got.share, c.want_share) << label;
    EXPECT_EQ(got.creation, c.want_creation) << label;
  }
}

TEST(OpenKeywords, OnlyAReadOfAnExistingFileMaySearchThePath) {
  using platform::CREATE_NEW;
  using platform::OPEN_ALWAYS;
  using platform::OPEN_EXISTING;
  using platform::TRUNCATE_EXISTING;
  EXPECT_TRUE(files::OnlyReads({GENERIC_READ, 3, OPEN_EXISTING}));
  EXPECT_TRUE(files::OnlyReads({GENERIC_READ, 0, OPEN_ALWAYS}));
  EXPECT_FALSE(files::OnlyReads({kRW, 3, OPEN_EXISTING}));
  EXPECT_FALSE(files::OnlyReads({GENERIC_WRITE, 3, OPEN_EXISTING}));
  EXPECT_FALSE(files::OnlyReads({GENERIC_READ, 3, CREATE_NEW}));
  EXPECT_FALSE(files::OnlyReads({GENERIC_READ, 3, TRUNCATE_EXISTING}));
}

}  // namespace
