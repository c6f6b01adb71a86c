/*
 * Keeps line starts and line counts between calls in one process-wide list of entries under a
 * mutex. A call collects its findings in its own LineIndexCall without the lock; lookups weigh
 * those against the shared entry, and FinishLineIndexCall folds them in or drops the entry.
 * Lookups also change the list, since an entry that no longer matches the file's state is removed
 * when met. Calls that are not shared never reach the list.
 */
#include "files/line_index.h"

#include <algorithm>
#include <mutex>

namespace files {
namespace {

constexpr Position kMinSpacing = Position{64} << 10;
// Checkpoints kept per file: 256 KiB of them at most.
constexpr Position kMaxCheckpoints = Position{1} << 14;
// Files (in each mode) indexed at once.
constexpr std::size_t kMaxIndexedFiles = 8;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// The coarsest stamps of a file system that keeps whole seconds (FAT).
constexpr std::int64_t kSecondsGrain = 2 * kNanosPerSecond;

struct IndexEntry {
  platform::FileState state;
  char quote = '\0';
  std::vector<LinePoint> checkpoints;  // by offset, at most one per block
  LinePoint recent[2];
  int recent_count = 0;
  std::optional<Position> line_count;
  std::uint64_t last_use = 0;
};

struct Index {
  std::mutex lock;
  std::vector<IndexEntry> entries;
  std::uint64_t uses = 0;
};

// Allocated once and never destroyed, so the index stays usable while other static objects are
// torn down at exit.
Index& TheIndex() {
  static Index& index = *new Index;
  return index;
}

void Forget(std::uint64_t device, std::uint64_t inode);

// Called after changes that may empty or first fill the list, so that Forget is registered just
// while there is something to forget.
void WatchEdits(const Index& index) {
  platform::ObserveEdits(index.entries.empty() ? nullptr : &Forget);
}

bool SameFile(const platform::FileState& a, const platform::FileState& b) {
  return a.device == b.device && a.inode == b.inode;
}

std::vector<IndexEntry>::iterator FindEntry(Index& index, const platform::FileState& state,
                                            char quote) {
  return std::find_if(index.entries.begin(), index.entries.end(), [&](const IndexEntry& e) {
    return e.quote == quote && SameFile(e.state, state);
  });
}

// The entry for the file in exactly that state; an entry for the file in
// another state is dropped.
IndexEntry* ValidEntry(Index& index, const platform::FileState& state, char quote) {
  const auto found = FindEntry(index, state, quote);
  if (found == index.entries.end()) return nullptr;
  // The pointer leads into the vector: use it only under the lock and before the next insertion or
  // removal.
  if (found->state == state) return &*found;
  index.entries.erase(found);
  WatchEdits(index);
  return nullptr;
}

// Drops the file's entries in every mode, whatever their state. It takes the lock itself, so a
// caller must not hold it.
void Forget(std::uint64_t device, std::uint64_t inode) {
  Index& index = TheIndex();
  const std::lock_guard<std::mutex> hold(index.lock);
  std::erase_if(index.entries, [&](const IndexEntry& e) {
    return e.state.device == device && e.state.inode == inode;
  });
  WatchEdits(index);
}

// Line numbers and offsets grow together, so the greatest offset within the limit is also the
// greatest line.
void Consider(LinePoint& best, LinePoint point, bool by_line, Position limit) {
  const Position key = by_line ? point.line : point.offset;
  if (key <= limit && point.offset > best.offset) best = point;
}

// The best point of sorted checkpoints and recent starts for the limit.
LinePoint Nearest(const std::vector<LinePoint>& checkpoints, const LinePoint* recent,
                  int recent_count, bool by_line, Position limit) {
  LinePoint best;
  const auto after = std::upper_bound(
      checkpoints.begin(), checkpoints.end(), limit,
      [&](Position value, const LinePoint& p) { return value < (by_line ? p.line : p.offset); });
  if (after != checkpoints.begin()) Consider(best, *(after - 1), by_line, limit);
  for (int i = 0; i < recent_count; ++i) Consider(best, recent[i], by_line, limit);
  return best;
}

LinePoint NearestKnown(const LineIndexCall& call, bool by_line, Position limit) {
  LinePoint best = Nearest(call.checkpoints, call.recent, call.recent_count, by_line, limit);
  if (!call.shared) return best;
  Index& index = TheIndex();
  const std::lock_guard<std::mutex> hold(index.lock);
  if (const IndexEntry* entry = ValidEntry(index, call.state, call.quote))
    Consider(best, Nearest(entry->checkpoints, entry->recent, entry->recent_count, by_line, limit),
             by_line, limit);
  return best;
}

// Adds checkpoints found in file order, one per block at most.
void MergeCheckpoints(std::vector<LinePoint>& kept, const std::vector<LinePoint>& found,
                      Position spacing) {
  if (found.empty()) return;
  // Points that all lie past the kept ones need no merge, but may still share a block with the
  // last one kept, so the thinning below runs either way.
  const bool beyond = kept.empty() || found.front().offset > kept.back().offset;
  const std::size_t old_size = kept.size();
  kept.insert(kept.end(), found.begin(), found.end());
  if (!beyond) {
    std::inplace_merge(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(old_size),
                       kept.end(),
                       [](const LinePoint& a, const LinePoint& b) { return a.offset < b.offset; });
  }
  // Sorted order makes the earliest start in a block survive: with spacing 65536, offsets 66000
  // and 70000 both fall in block 1 and 66000 stays.
  const auto first_of_block = std::unique(
      kept.begin(), kept.end(), [&](const LinePoint& a, const LinePoint& b) {
        return a.offset / spacing == b.offset / spacing;
      });
  kept.erase(first_of_block, kept.end());
}

IndexEntry& EntryFor(Index& index, const LineIndexCall& call) {
  if (IndexEntry* entry = ValidEntry(index, call.state, call.quote)) return *entry;
  if (index.entries.size() >= kMaxIndexedFiles) {
    index.entries.erase(std::min_element(
        index.entries.begin(), index.entries.end(),
        [](const IndexEntry& a, const IndexEntry& b) { return a.last_use < b.last_use; }));
  }
  // last_use is still 0 here; the caller must set it under the same lock, or this entry would be
  // the next one evicted.
  IndexEntry& entry = index.entries.emplace_back();
  entry.state = call.state;
  entry.quote = call.quote;
  WatchEdits(index);
  return entry;
}

}  // namespace

Position CheckpointSpacing(Position size) {
  // Both divisions round up. A file of 1 GiB needs 65536 bytes per checkpoint and gets that
  // spacing; one byte more needs 65537 and gets 131072. An empty file gets 65536, so the spacing
  // can serve as a divisor.
  const Position each = (size + kMaxCheckpoints - 1) / kMaxCheckpoints;
  return std::max<Position>((each + kMinSpacing - 1) / kMinSpacing, 1) * kMinSpacing;
}

LineIndexCall StartLineIndexCall(const platform::FileState& state, char quote,
                                 std::int64_t clock, bool shared) {
  LineIndexCall call;
  call.state = state;
  call.quote = quote;
  call.clock = clock;
  call.shared = shared;
  call.spacing = CheckpointSpacing(state.size);
  return call;
}

LinePoint NearestByLine(const LineIndexCall& call, Position number) {
  return NearestKnown(call, true, number);
}

LinePoint NearestByOffset(const LineIndexCall& call, Position offset) {
  return NearestKnown(call, false, offset);
}

std::optional<Position> KnownLineCount(const LineIndexCall& call) {
  if (call.line_count || !call.shared) return call.line_count;
  Index& index = TheIndex();
  const std::lock_guard<std::mutex> hold(index.lock);
  const IndexEntry* entry = ValidEntry(index, call.state, call.quote);
  return entry ? entry->line_count : std::nullopt;
}

void NoteRecent(LineIndexCall& call, LinePoint point) {
  if (call.recent_count == 2) call.recent[0] = call.recent[1];
  call.recent[std::min(call.recent_count, 1)] = point;
  call.recent_count = std::min(call.recent_count + 1, 2);
}

void FinishLineIndexCall(LineIndexCall& call) {
  if (!call.shared) return;
  Index& index = TheIndex();
  const std::lock_guard<std::mutex> hold(index.lock);
  // An unsettled file loses its entry even if the state matches, hence the search by identity
  // alone.
  if (!IsSettled(call.state, call.clock)) {
    const auto found = FindEntry(index, call.state, call.quote);
    if (found != index.entries.end()) index.entries.erase(found);
    WatchEdits(index);
    return;
  }
  IndexEntry& entry = EntryFor(index, call);
  entry.last_use = ++index.uses;
  MergeCheckpoints(entry.checkpoints, call.checkpoints, call.spacing);
  if (call.recent_count > 0) {
    std::copy(call.recent, call.recent + call.recent_count, entry.recent);
    entry.recent_count = call.recent_count;
  }
  if (call.line_count) entry.line_count = call.line_count;
}

// Both stamps must lie strictly before the clock. If both are whole seconds, they must be more
// than two seconds old: stamps of 10 s are settled at a clock just above 12 s, not at 12 s. One
// stamp with a fraction lifts the extra wait.
bool IsSettled(const platform::FileState& state, std::int64_t clock) {
  const bool whole_seconds =
      state.modified_ns % kNanosPerSecond == 0 && state.changed_ns % kNanosPerSecond == 0;
  const std::int64_t grain = whole_seconds ? kSecondsGrain : 0;
  return state.modified_ns + grain < clock && state.changed_ns + grain < clock;
}

void ForgetLineIndex(std::uint64_t device, std::uint64_t inode) { Forget(device, inode); }

bool HasLineIndex(const platform::FileState& state, char quote) {
  Index& index = TheIndex();
  const std::lock_guard<std::mutex> hold(index.lock);
  return ValidEntry(index, state, quote) != nullptr;
}

}  // namespace files
