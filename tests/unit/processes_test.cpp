// The process listing's walk and formats, and the reading of ids.
#include "system/processes.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace processes {
namespace {

// A unit is 1/32 s and fractions are cut, not rounded: 31 units are 0.96875 s, shown as .96.
// Minutes are padded to four places and do not roll over into hours, so 2^40 units, 34359738368 s,
// give 572662306 minutes and 8 s.
TEST(ProcessFormats, TimesFromTicks) {
  struct Case {
    std::uint64_t units;
    const char* text;
  } cases[] = {{0, "   0:00.00"},
               {31, "   0:00.96"},
               {100, "   0:03.12"},
               {1920, "   1:00.00"},
               {1ull << 40, "572662306:08.00"}};
  for (const Case& c : cases) EXPECT_EQ(c.text, FormatTime(c.units)) << c.units;
  // Ticks of 1/100 s: 25 ticks are 8 units, converted once and rounded down.
  EXPECT_EQ(8u, TimeUnits(25, 100));
  // 3 * 32 / 100 is 0.96, which is cut to 0.
  EXPECT_EQ(0u, TimeUnits(3, 100));
  EXPECT_EQ(32ull << 40, TimeUnits(100ull << 40, 100)) << "64-bit, no overflow";
  // Multiplying this by 32 would wrap around, so the result has to stop at the largest value.
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(),
            TimeUnits(std::numeric_limits<std::uint64_t>::max(), 1));
}

TEST(ProcessFormats, PrioritiesAndStates) {
  // The priority is shown as the low 16 bits of its two's complement in four upper-case digits: -5
  // is 65536 - 5 = 65531, or FFFB.
  EXPECT_EQ("FFFB", FormatPriority(-5));
  EXPECT_EQ("000A", FormatPriority(10));
  EXPECT_EQ("FFEC", FormatPriority(-20));
  EXPECT_EQ("0000", FormatPriority(0));
  // Only R, S and D have names of their own; the other states tried here share "Unknown".
  const std::pair<char, const char*> states[] = {
      {'R', "Running"}, {'S', "Blocked"}, {'D', "Blocked"}, {'T', "Unknown"}, {'Z', "Unknown"}, {'I', "Unknown"}};
  for (const auto& [state, name] : states) EXPECT_EQ(name, ThreadStatusName(state)) << state;
}

std::vector<platform::ProcessStatus> Processes(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& id_parent) {
  std::vector<platform::ProcessStatus> list;
  for (const auto& [id, parent] : id_parent) {
    platform::ProcessStatus p;
    p.id = id;
    p.parent_id = parent;
    list.push_back(p);
  }
  return list;
}

// (id, level) in listing order.
std::vector<std::pair<std::int64_t, std::size_t>> Walk(const std::vector<platform::ProcessStatus>& list) {
  // ListingOrder answers with indexes into the list. Turning them into ids lets the expected order
  // be written without regard to input positions.
  std::vector<std::pair<std::int64_t, std::size_t>> out;
  for (const ListedProcess& l : ListingOrder(list)) out.emplace_back(list[l.index].id, l.level);
  return out;
}

TEST(ProcessTree, ForestInDepthFirstOrder) {
  using Walked = std::vector<std::pair<std::int64_t, std::size_t>>;
  // 1 > (5 > 9, 7); 2; 40 whose parent 30 is outside, with its child 70000;
  // 50 and 60 each other's parents (a reused id); 80 its own parent.
  const auto list = Processes({{1, 0}, {2, 0}, {5, 1}, {7, 1}, {9, 5}, {40, 30}, {50, 60},
                               {60, 50}, {80, 80}, {70000, 40}});
  // The ten processes come out once each. The cycle is entered at 50, which becomes a root with 60
  // below it, and 70000 follows its parent 40 although it stands last in the input.
  EXPECT_EQ((Walked{{1, 0}, {5, 1}, {9, 2}, {7, 1}, {2, 0}, {40, 0}, {70000, 1}, {50, 0}, {60, 1},
                    {80, 0}}),
            Walk(list));
}

TEST(ProcessTree, DeepChainWithoutRecursion) {
  std::vector<std::pair<std::int64_t, std::int64_t>> chain{{1, 0}};
  // Each id is the child of the one before, so 10001 ends up at level 10000, a depth at which a
  // recursive walk could exhaust the stack.
  for (std::int64_t id = 2; id <= 10001; ++id) chain.emplace_back(id, id - 1);
  const auto walked = Walk(Processes(chain));
  ASSERT_EQ(10001u, walked.size());
  EXPECT_EQ(10000u, walked.back().second);
  EXPECT_EQ(10001, walked.back().first);
}

TEST(ProcessMatch, ProgramsByPathOrBaseName) {
  auto list = Processes({{3, 1}, {4, 1}, {8, 1}, {9, 1}});
  list[0].program = "/usr/bin/sleep";
  list[1].program = "kworker";
  list[2].program = "/opt/sleep";
  list[3].program = "/usr/bin/sleepy";
  struct Case {
    // A bare name must equal the whole last path component, case included, and "*" is no wildcard.
    // A name with a slash must equal the full path, so "bin/sleep" finds nothing.
    const char* name;
    std::vector<std::int64_t> ids;
  } cases[] = {{"sleep", {3, 8}},     {"/usr/bin/sleep", {3}}, {"kworker", {4}}, {"Sleep", {}},
               {"sleep*", {}},        {"", {}},                {"bin/sleep", {}}, {"/opt/sleep", {8}}};
  for (const Case& c : cases) EXPECT_EQ(c.ids, MatchingProcesses(c.name, list)) << c.name;
}

TEST(ProcessIds, ReadInFull) {
  struct Case {
    // Reading stops at the first character that is no digit, and no digits at all give 0.
    // 4294967297 is 2^32 + 1, which a 32-bit read would turn into 1; a number too large stops at
    // the maximum.
    const char* text;
    std::int64_t id;
  } cases[] = {{"123", 123},        {"  42", 42},   {"-7", -7},   {"+9", 9},
               {"4294967297", 4294967297},          {"12abc", 12}, {"", 0},
               {"abc", 0},          {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()}};
  for (const Case& c : cases) EXPECT_EQ(c.id, ParseProcessId(c.text)) << c.text;
}

}  // namespace
}  // namespace processes
