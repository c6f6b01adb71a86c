#pragma once
// getprocessinfo, terminateprocess and findprocesses over the platform's
// process snapshot: the tree walk, the formats and the stem.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace processes {

// Thread times count in units of 1/32 second.
std::uint64_t TimeUnits(std::uint64_t ticks, long ticks_per_second);
// "m:ss.hh" right-aligned in ten characters (never cut).
std::string FormatTime(std::uint64_t units);
// A nice value as a 16-bit two's complement in four hex digits (-5 FFFB).
std::string FormatPriority(std::int32_t nice);
// Running, Blocked or Unknown.
std::string ThreadStatusName(char state);

struct ListedProcess {
  std::size_t index = 0;  // into the snapshot's processes
  std::size_t level = 0;  // 0 for a root
};

// The processes as a forest in depth-first order, children in snapshot
// order: first the trees of processes whose parent id is 0, then of those
// not reached yet. Every process appears once, whatever the parent links
// hold (cycles from reused ids, very deep chains).
std::vector<ListedProcess> ListingOrder(const std::vector<platform::ProcessStatus>& processes);

// Sets the stem's variables from a snapshot; `stem` upper-cased.
void WriteProcessInfo(const std::string& stem, bool all_info,
                      const platform::ProcessSnapshot& snapshot);

// The ids, ascending, of the processes whose program is `name` or, for a
// name without "/", whose program's base name is. Empty matches nothing.
std::vector<std::int64_t> MatchingProcesses(std::string_view name,
                                            const std::vector<platform::ProcessStatus>& processes);

// Leading blanks, an optional sign and digits; saturating, never cut.
std::int64_t ParseProcessId(std::string_view text);

}  // namespace processes
