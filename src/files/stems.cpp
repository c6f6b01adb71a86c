#include "files/stems.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/files.h"

namespace files {
namespace {

constexpr std::size_t kBlockSize = std::size_t{64} << 10;
constexpr std::string_view kCrLf = "\r\n";

// Calls visit(bytes, base) for the file's blocks in order; false stops.
template <typename Visit>
void ForEachBlock(ReadableFile& file, Position from, Visit visit) {
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  for (Position base = from; base < file.size;) {
    const std::size_t got = ReadAt(file, base, block.get(), kBlockSize);
    if (got == 0 || !visit(std::string_view(block.get(), got), base)) return;
    base += got;
  }
}

// --- Reading a range of lines ------------------------------------------------

// Where lines lo .. hi + 1 begin, as far as the file has them: the bound of
// line j follows its (j - 1)-th LF (0 for line 1). A bound at the file size
// begins no line but still ends the line before it.
std::vector<Position> LineBounds(ReadableFile& file, Position lo, Position hi) {
  std::vector<Position> bounds;
  if (lo == 1) bounds.push_back(0);
  Position line = 1;
  ForEachBlock(file, 0, [&](std::string_view data, Position base) {
    for (std::size_t at = 0; at < data.size(); ++at) {
      const void* lf = std::memchr(data.data() + at, '\n', data.size() - at);
      if (lf == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(lf) - data.data());
      if (++line >= lo) bounds.push_back(base + at + 1);
      if (line > hi) return false;
    }
    return true;
  });
  return bounds;
}

// The bytes of [start, end), read through one block kept from the last
// read, so that lines in file order cost one read per block.
struct SpanReader {
  ReadableFile& file;
  std::string block;
  Position base = 0;

  std::string Read(Position start, Position end) {
    const auto count = static_cast<std::size_t>(end - start);
    if (start < base || end > base + block.size()) {
      if (count >= kBlockSize) {
        std::string bytes(count, '\0');
        bytes.resize(ReadAt(file, start, bytes.data(), count));
        return bytes;
      }
      block.resize(kBlockSize);
      block.resize(ReadAt(file, start, block.data(), kBlockSize));
      base = start;
      if (end > base + block.size()) return block;
    }
    return block.substr(static_cast<std::size_t>(start - base), count);
  }
};

std::string LineText(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  return bytes;
}

// How many numbers first .. end (end >= first) holds, saturated.
std::uint64_t NumbersIn(std::int64_t first, std::int64_t end) {
  const std::uint64_t span = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(first);
  return span == UINT64_MAX ? span : span + 1;
}

// The smallest and largest line numbers that first .. last resolve to.
std::pair<Position, Position> ResolvedSpan(std::int64_t first, std::int64_t last,
                                           Position count) {
  if (first >= 0) return {ResolveLineNumber(first, count), ResolveLineNumber(last, count)};
  const Position from_end = ResolveLineNumber(std::min<std::int64_t>(last, -1), count);
  const Position lo = last < 0 ? ResolveLineNumber(first, count) : 1;
  return {lo, std::max(from_end, last > 0 ? static_cast<Position>(last) : Position{0})};
}

}  // namespace

std::uint64_t ReadLineRange(const std::string& resolved, std::int64_t first,
                            std::optional<std::int64_t> last, const LineVisitor& visit,
                            std::uint64_t most) {
  const std::int64_t upper = last.value_or(INT64_MAX - 1);
  if (first > upper) return 0;
  if (last && NumbersIn(first, upper) > most) return NumbersIn(first, upper);
  ReadableFile file;
  const bool opened = OpenReadable(resolved, file);
  if (!last && !opened) return 0;
  // Numbers from the end need the count before the index can be limited.
  const Position count = last && first < 0 ? CountLines(kPlainMode, resolved) : 0;
  const auto [lo, hi] = ResolvedSpan(first, upper, count);
  const std::vector<Position> bounds = opened ? LineBounds(file, lo, hi) : std::vector<Position>{};
  std::int64_t end = upper;
  if (!last) {  // through the last line: as many numbers as lines
    const Position lines = bounds.empty() ? 0 : bounds.size() - (bounds.back() >= file.size);
    end = first + static_cast<std::int64_t>(lines) - 1;
  }
  if (end < first) return 0;
  const std::uint64_t numbers = NumbersIn(first, end);
  if (numbers > most) return numbers;
  SpanReader reader{file, {}, 0};
  for (std::int64_t i = first; i <= end; ++i) {
    const Position index = ResolveLineNumber(i, count) - lo;
    if (index >= bounds.size() || bounds[index] >= file.size) {
      visit("", std::nullopt);
      continue;
    }
    const Position next = index + 1 < bounds.size() ? bounds[index + 1] : file.size;
    visit(LineText(reader.Read(bounds[index], next)), bounds[index]);
  }
  return numbers;
}

// --- Inserting lines -------------------------------------------------------------

namespace {

// The lines of a stretch of the file being edited, split at a cursor.
// Each line keeps its LF; only the last one of the file may lack it.
struct Region {
  std::vector<std::string> before;  // lines before the cursor, in order
  std::vector<std::string> after;   // lines after it, the nearest last

  std::size_t lines() const { return before.size() + after.size(); }
};

// The pieces of the bytes, each ending after an LF; the last may not.
std::vector<std::string> SplitLines(std::string bytes) {
  std::vector<std::string> lines;
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string::npos || lf + 1 == bytes.size()) {
    if (!bytes.empty()) lines.push_back(std::move(bytes));
    return lines;
  }
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size() - 1) + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Moves the cursor before line `target` (0-based) of the region.
void MoveCursor(Region& region, std::size_t target) {
  while (region.before.size() > target) {
    region.after.push_back(std::move(region.before.back()));
    region.before.pop_back();
  }
  while (region.before.size() < target && !region.after.empty()) {
    region.before.push_back(std::move(region.after.back()));
    region.after.pop_back();
  }
}

// Inserts the item before line `target`; at the end of a region whose
// last line has no line end, the item continues that line.
void InsertAt(Region& region, std::size_t target, std::string item) {
  MoveCursor(region, target);
  if (region.after.empty() && !region.before.empty() && !region.before.back().ends_with('\n')) {
    std::vector<std::string> joined = SplitLines(std::move(region.before.back()) + item);
    region.before.pop_back();
    for (std::string& line : joined) region.before.push_back(std::move(line));
    return;
  }
  std::vector<std::string> lines = SplitLines(std::move(item));
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    region.after.push_back(std::move(*line));
}

// Where the region lies in the file: bytes [start, end) held as lines, the
// first of them line `first_line`.
struct Stretch {
  Position start = 0;
  Position end = 0;
  Position first_line = 1;
};

// The stretch that inserting from `line` on can reach, and its lines. Numbers
// from the end may reach any line; others only the inserted lines, and the
// last line when it has no line end and the items go after it.
std::optional<Stretch> LoadStretch(const std::string& resolved, std::int64_t line,
                                   Region& region) {
  const LocatedLine at =
      LocateLine(kPlainMode, resolved, std::max<std::int64_t>(line, 0), LineRead::kStart,
                 Report::kQuiet);
  if (!at.opened) return std::nullopt;
  Stretch stretch{.start = at.start, .end = at.start,
                  .first_line = ResolveLineNumber(line, 0)};
  if (line >= 0 && at.found) return stretch;
  const Position size = at.file_size;
  const bool open_end = size > 0 && ReadByteAt(resolved, size - 1) != '\n';
  if (line >= 0 && !open_end) {
    stretch.first_line = CountLines(kPlainMode, resolved) + 1;
    return stretch;
  }
  if (line >= 0) {
    stretch.first_line = CountLines(kPlainMode, resolved);
    stretch.start = LocateLine(kPlainMode, resolved, -1, LineRead::kStart, Report::kQuiet).start;
  } else {
    stretch = Stretch{.start = 0, .end = size, .first_line = 1};
  }
  stretch.end = size;
  std::optional<std::string> bytes = ReadBytes(resolved, stretch.start, size - stretch.start);
  if (!bytes || bytes->size() != size - stretch.start) return std::nullopt;
  std::vector<std::string> lines = SplitLines(std::move(*bytes));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) region.after.push_back(std::move(*it));
  return stretch;
}

// Writes through a buffer, so that short lines cost no call each.
struct BufferedOut {
  platform::HANDLE out;
  std::string buffer;
  bool ok = true;

  bool Flush() {
    ok = ok && platform::WriteAll(out, buffer);
    buffer.clear();
    return ok;
  }
  void Write(std::string_view bytes) {
    buffer.append(bytes);
    if (buffer.size() >= kBlockSize) Flush();
  }
};

bool CopyRange(ReadableFile& file, Position from, Position to, BufferedOut& out) {
  Position done = from;
  ForEachBlock(file, from, [&](std::string_view data, Position base) {
    const auto size = static_cast<std::size_t>(std::min<Position>(data.size(), to - base));
    out.Write(data.substr(0, size));
    done = base + size;
    return out.ok && done < to;
  });
  return out.ok && done >= to;
}

bool WriteSpliced(platform::HANDLE handle, const std::string& resolved, const Stretch& stretch,
                  const Region& region) {
  ReadableFile file;
  if (!OpenReadable(resolved, file) || file.size < stretch.end) return false;
  BufferedOut out{handle, {}, true};
  if (!CopyRange(file, 0, stretch.start, out)) return false;
  for (const std::string& line : region.before) out.Write(line);
  for (auto it = region.after.rbegin(); it != region.after.rend(); ++it) out.Write(*it);
  return CopyRange(file, stretch.end, file.size, out) && out.Flush();
}

}  // namespace

std::string AsInsertedLine(std::string item) {
  if (!item.ends_with(kCrLf)) item += kCrLf;
  return item;
}

bool InsertLines(const std::string& resolved, std::int64_t line, std::vector<std::string> items) {
  const platform::EditLock lock = platform::LockForEdit(resolved);
  Region region;
  const std::optional<Stretch> stretch =
      items.empty() ? std::nullopt : LoadStretch(resolved, line, region);
  if (!stretch) return false;
  for (std::size_t t = 0; t < items.size(); ++t) {
    const std::int64_t number = line + static_cast<std::int64_t>(t);
    // Only a region that holds the whole file is asked for numbers from the end.
    const Position target = ResolveLineNumber(number, region.lines()) - stretch->first_line;
    InsertAt(region, static_cast<std::size_t>(std::min<Position>(target, region.lines())),
             AsInsertedLine(std::move(items[t])));
  }
  return platform::RewriteFile(resolved, [&](platform::HANDLE out) {
    return WriteSpliced(out, resolved, *stretch, region);
  });
}

// --- The whole file ------------------------------------------------------------------

std::optional<std::string> ReadWholeFile(const std::string& resolved) {
  ReadableFile file;
  if (!OpenReadable(resolved, file)) return std::nullopt;
  std::string content(static_cast<std::size_t>(file.size), '\0');
  if (ReadAt(file, 0, content.data(), content.size()) != content.size()) return std::nullopt;
  return content;
}

}  // namespace files
