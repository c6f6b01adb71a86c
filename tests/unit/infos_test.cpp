#include "search/infos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

struct InfoCase {
  const char* info;
  std::optional<std::string> file;
  std::uint64_t start;
  std::uint64_t end;
};

TEST(MatchInfo, FieldsAreFoundAsTheSearchWritesThem) {
  const InfoCase cases[] = {
      {"\"/tmp/a.txt\" 0000000012: 0000000015: abcd", "/tmp/a.txt", 12, 15},
      // Quotes and the field pattern inside the name: the first quote that
      // is followed by both offsets ends it.
      {"\"/tmp/say \"hi\" 0000000001: x\" 0000000002: 0000000003: t", "/tmp/say \"hi\" 0000000001: x",
       2, 3},
      // Offsets beyond ten digits (files beyond 9,999,999,999 bytes).
      {"\"/big\" 12345678901: 12345678905: z", "/big", 12345678901, 12345678905},
      {"\"/big\" 99999999999999999999999: 0000000001: ", "/big",
       std::numeric_limits<std::uint64_t>::max(), 1},
      // Not the written form: the first quote and the ten characters around ": ".
      {"\"/a\"         12: 0000000015: ", "/a", 12, 15},
      {"\"/a\" xyz: 15: ", "/a", 0, 15},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.info);
    const auto info = search::ParseMatchInfo(c.info);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(std::string(info->file), *c.file);
    EXPECT_EQ(info->start, c.start);
    EXPECT_EQ(info->end, c.end);
  }
}

TEST(MatchInfo, BrokenInfosHaveNoOffsets) {
  for (const char* info : {"", "\"", "\"/tmp/a.txt 0000000012: 0000000015: ", "\"/a\" 12 15"}) {
    SCOPED_TRACE(info);
    EXPECT_FALSE(search::ParseMatchInfo(info).has_value());
  }
  // The name needs only its closing quote.
  EXPECT_EQ(search::MatchInfoFileName("\"/a\" 12 15").value_or("none"), "/a");
  EXPECT_FALSE(search::MatchInfoFileName("\"/tmp/a.txt 0000000012: ").has_value());
}

TEST(MatchInfo, OffsetShiftsReadSignedAndSaturate) {
  EXPECT_EQ(search::ParseOffsetShift("3"), 3);
  EXPECT_EQ(search::ParseOffsetShift(" -7 "), -7);
  EXPECT_EQ(search::ParseOffsetShift("+2"), 2);
  EXPECT_EQ(search::ParseOffsetShift(""), 0);
  EXPECT_EQ(search::ParseOffsetShift("1e3"), 0);
  EXPECT_EQ(search::ParseOffsetShift("99999999999999999999"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(search::ParseOffsetShift("-99999999999999999999"), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
