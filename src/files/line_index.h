#pragma once
// The line index: what the line engine learnt of a file's lines, kept for
// the next calls of this process, so that a loop over line numbers reads
// each line once instead of the file from its start every time.
//
// Per file and mode (plain or quoted records): checkpoints, the first line
// start of each block of `spacing` bytes reached so far with its number;
// the two line starts of the last call; the line count once known. Kept
// for a few files, the least recently used dropped first.
//
// Never stale: each call states the file as it found it (one status call
// of the file it opened: device, inode, size, modification and change
// times in nanoseconds) and an entry is used only for that same state. An
// entry is kept only when the file's times are older than the coarse clock
// read before that status call: a file changed again within the tick it was
// stamped in keeps its times, so what is learnt of a file stamped in the
// current tick serves that call alone.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_state.h"

namespace files {

using Position = std::uint64_t;

// A line begins at `offset` and has that number (from 1).
struct LinePoint {
  Position offset = 0;
  Position line = 1;
};

// One call's view: the file's state, and what the call learnt.
struct LineIndexCall {
  platform::FileState state;
  char quote = '\0';
  std::int64_t clock = 0;  // the coarse clock, read before the state
  bool shared = false;     // the state can be relied on (a regular file with a size)
  Position spacing = 0;
  std::vector<LinePoint> checkpoints;  // in file order
  LinePoint recent[2];
  int recent_count = 0;
  std::optional<Position> line_count;
};

// Checkpoint spacing for a file of that size: 64 KiB, more for files so big
// that the checkpoints would take more than the bound.
Position CheckpointSpacing(Position size);

LineIndexCall StartLineIndexCall(const platform::FileState& state, char quote,
                                 std::int64_t clock, bool shared);
// The known line start with the greatest number not above `number`; line 1
// at 0 when none.
LinePoint NearestByLine(const LineIndexCall& call, Position number);
// The known line start with the greatest offset not above `offset`.
LinePoint NearestByOffset(const LineIndexCall& call, Position offset);
std::optional<Position> KnownLineCount(const LineIndexCall& call);
// The line starts this call ended on, for the next call to begin from.
void NoteRecent(LineIndexCall& call, LinePoint point);
// Keeps what the call learnt when the file's times allow it; drops the
// file's entry otherwise.
void FinishLineIndexCall(LineIndexCall& call);

// Whether a file in that state can be indexed: its times lie before the
// clock's tick (two seconds before on file systems that keep whole seconds).
bool IsSettled(const platform::FileState& state, std::int64_t clock);

// Drops what is known of the file (the package's own edits).
void ForgetLineIndex(std::uint64_t device, std::uint64_t inode);
// Whether an entry for that state and mode is kept (for tests).
bool HasLineIndex(const platform::FileState& state, char quote);

}  // namespace files
