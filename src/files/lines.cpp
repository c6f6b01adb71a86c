#include "files/lines.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "files/line_index.h"
#include "frame/stems.h"
#include "frame/variables.h"

namespace files {
namespace {

// Blocks of 64 KiB: larger ones no longer fit the processor's caches, and
// copying them out of the page cache then takes several times as long.
constexpr std::size_t kBlockSize = std::size_t{64} << 10;
// The first read for a line's text: lines are mostly far shorter, and
// copying a whole block out of the page cache costs more than the call.
constexpr std::size_t kTextProbe = std::size_t{4} << 10;

bool IsLineEndByte(char c) { return c == '\r' || c == '\n'; }

// Calls visit(bytes, base) for the file's bytes from `from` on, in order;
// visit answers false to stop. The first block holds at most `first` bytes.
// True when every byte was visited.
template <typename Visit>
bool ForEachBlock(ReadableFile& file, Position from, Visit visit,
                  std::size_t first = kBlockSize) {
  if (file.in_memory)
    return from >= file.size || visit(std::string_view(file.content).substr(from), from);
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  std::size_t wanted = std::min(first, kBlockSize);
  for (Position base = from; base < file.size; wanted = kBlockSize) {
    const std::size_t got = ReadAt(file, base, block.get(), wanted);
    if (got == 0 || !visit(std::string_view(block.get(), got), base)) return false;
    base += got;
  }
  return true;
}

// Calls on_lf(offset) for each LF of the bytes from `from`; false stops.
template <typename OnLf>
bool ForEachLf(std::string_view bytes, std::size_t from, OnLf on_lf) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  for (const char* p = begin + from; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    if (!on_lf(static_cast<std::size_t>(p - begin))) return false;
  }
  return true;
}

// --- The record-end rule -----------------------------------------------------

// The last byte of a record, before an LF, that is not CR or LF, with the
// six bytes before it: all the rule needs to know of the record.
struct RecordTail {
  bool present = false;
  Position distance = 0;  // from the record start to that byte
  char bytes[7] = {};     // bytes[6] is that byte, bytes[6 - i] the one i before
};

// The byte `back` places before the last one; -1 before the record start.
int TailByte(const RecordTail& tail, unsigned back) {
  if (tail.distance < back) return -1;
  return static_cast<unsigned char>(tail.bytes[6 - back]);
}

bool IsFieldSeparator(int c) { return c == ',' || c == '\t'; }

// "NULL" ends `back` places before the last byte and begins at the record
// start or after a comma or tab.
bool NullEndsAt(const RecordTail& tail, unsigned back) {
  if (tail.distance < back + 3) return false;
  for (unsigned i = 0; i < 4; ++i) {
    if (TailByte(tail, back + i) != "LLUN"[i]) return false;
  }
  return tail.distance == back + 3 || IsFieldSeparator(TailByte(tail, back + 4));
}

bool TailEndsRecord(const RecordTail& tail, char quote) {
  if (!tail.present) return true;
  const int q = static_cast<unsigned char>(quote);
  const int last = TailByte(tail, 0);
  if (last == q) {
    // A quote after a separator opens a field, unless the field before was
    // a complete one.
    if (!IsFieldSeparator(TailByte(tail, 1))) return true;
    const bool after_quoted = tail.distance > 2 && TailByte(tail, 2) == q;
    return !(after_quoted || NullEndsAt(tail, 2));
  }
  if (last == 'L') return NullEndsAt(tail, 0);
  return false;
}

// The rule applied as the bytes go by, block after block. Every byte is
// looked at once: the tail is brought up to each LF from where it was.
struct RecordScan {
  char quote = kPlainMode;
  Position start = 0;    // where the current record begins
  Position covered = 0;  // the tail reflects the bytes before this
  RecordTail tail;
  char history[7] = {};  // the seven bytes before the current block
};

RecordScan ScanFrom(char quote, Position start) {
  RecordScan scan;
  scan.quote = quote;
  scan.start = scan.covered = start;
  return scan;
}

char ScanByte(const RecordScan& scan, std::string_view data, Position base, Position at) {
  return at >= base ? data[at - base] : scan.history[7 - (base - at)];
}

// Brings the tail up to `upto` (exclusive) within the block at `base`.
void Cover(RecordScan& scan, std::string_view data, Position base, Position upto) {
  const Position low = std::max(scan.covered, scan.start + 1);
  for (Position at = upto; at > low;) {
    --at;
    if (IsLineEndByte(data[at - base])) continue;
    scan.tail = RecordTail{.present = true, .distance = at - scan.start};
    for (unsigned i = 0; i < 7 && i <= scan.tail.distance; ++i)
      scan.tail.bytes[6 - i] = ScanByte(scan, data, base, at - i);
    break;
  }
  scan.covered = std::max(scan.covered, upto);
}

// Whether the LF at `lf` ends the current record; a new one begins after it.
bool AcceptLf(RecordScan& scan, std::string_view data, Position base, Position lf) {
  Cover(scan, data, base, lf);
  if (!TailEndsRecord(scan.tail, scan.quote)) return false;
  scan.start = scan.covered = lf + 1;
  scan.tail = RecordTail{};
  return true;
}

void FinishBlock(RecordScan& scan, std::string_view data, Position base) {
  Cover(scan, data, base, base + data.size());
  const std::size_t n = std::min<std::size_t>(7, data.size());
  std::memmove(scan.history, scan.history + n, 7 - n);
  std::memcpy(scan.history + 7 - n, data.data() + data.size() - n, n);
}

// Calls on_end(position) for each LF that ends a line, from `from`, which
// must be where a line begins; on_end answers false to stop. True when the
// end of the file was reached.
template <typename OnEnd>
bool ForEachLineEnd(ReadableFile& file, Position from, char quote, OnEnd on_end) {
  if (quote == kPlainMode) {
    return ForEachBlock(file, from, [&](std::string_view data, Position base) {
      return ForEachLf(data, 0, [&](std::size_t lf) { return on_end(base + lf); });
    });
  }
  RecordScan scan = ScanFrom(quote, from);
  return ForEachBlock(file, from, [&](std::string_view data, Position base) {
    const bool more = ForEachLf(data, 0, [&](std::size_t lf) {
      return !AcceptLf(scan, data, base, base + lf) || on_end(base + lf);
    });
    if (more) FinishBlock(scan, data, base);
    return more;
  });
}

// --- Locating lines ----------------------------------------------------------

// The line index as one call uses it: what the call learnt is kept when it
// ends (see line_index.h for when).
struct IndexUse {
  LineIndexCall call;
  IndexUse(const ReadableFile& file, char quote)
      : call(StartLineIndexCall(file.state, quote, file.clock,
                                !file.in_memory && file.size > 0)) {}
  IndexUse(const IndexUse&) = delete;
  IndexUse& operator=(const IndexUse&) = delete;
  ~IndexUse() { FinishLineIndexCall(call); }
};

// The first block boundary after `offset`.
Position NextBoundary(Position offset, Position spacing) {
  return (offset / spacing + 1) * spacing;
}

// Walks the line ends from a known line start, noting the first line start
// of each block it enters. on_end(lf, number) gets each end with the number
// of the line it ends and answers false to stop. A walk that reaches the
// end of the file notes the line count, and answers it.
template <typename OnEnd>
std::optional<Position> WalkLines(ReadableFile& file, LineIndexCall& index, LinePoint from,
                                  OnEnd on_end) {
  Position line = from.line;
  Position rest = from.offset;  // where the line after the last end begins
  Position boundary = NextBoundary(from.offset, index.spacing);
  const bool reached_end = ForEachLineEnd(file, from.offset, index.quote, [&](Position lf) {
    rest = lf + 1;
    if (rest >= boundary && rest < file.size) {
      index.checkpoints.push_back(LinePoint{.offset = rest, .line = line + 1});
      boundary = NextBoundary(rest, index.spacing);
    }
    return on_end(lf, line++);
  });
  if (!reached_end) return std::nullopt;
  index.line_count = rest < file.size ? line : line - 1;
  return index.line_count;
}

Position CountWithIndex(ReadableFile& file, LineIndexCall& index) {
  if (const std::optional<Position> known = KnownLineCount(index)) return *known;
  const LinePoint from = NearestByOffset(index, file.size);
  const std::optional<Position> count =
      WalkLines(file, index, from, [](Position, Position) { return true; });
  return count.value_or(0);
}

struct LineSpan {
  Position start = 0;
  Position next = 0;
  Position number = 0;  // 0 when the line was found from the end
};

void NoteSpan(LineIndexCall& index, const ReadableFile& file, const LineSpan& span) {
  NoteRecent(index, LinePoint{.offset = span.start, .line = span.number});
  if (span.next < file.size && span.next > span.start)
    NoteRecent(index, LinePoint{.offset = span.next, .line = span.number + 1});
}

// Line `number` (from 1), walked to from the nearest known line start;
// nullopt when it designates the end.
std::optional<LineSpan> SpanFromStart(ReadableFile& file, LineIndexCall& index, Position number,
                                      bool want_next) {
  const std::optional<Position> count = KnownLineCount(index);
  if (count && number > *count) return std::nullopt;
  const LinePoint from = NearestByLine(index, number);
  LineSpan span{.start = from.line == number ? from.offset : file.size, .next = file.size,
                .number = number};
  const Position wanted = number - (want_next ? 0 : 1);  // the last line whose end is needed
  if (from.line <= wanted) {
    WalkLines(file, index, from, [&](Position lf, Position ended) {
      if (ended + 1 == number) span.start = lf + 1;
      if (ended == number) span.next = lf + 1;
      return ended < wanted;
    });
  }
  if (span.start >= file.size) return std::nullopt;
  NoteSpan(index, file, span);
  return span;
}

// The position after the first LF from `from`, or the file size.
Position NextPlainStart(ReadableFile& file, Position from) {
  Position next = file.size;
  ForEachBlock(file, from, [&](std::string_view data, Position base) {
    const void* lf = std::memchr(data.data(), '\n', data.size());
    if (lf != nullptr) next = base + (static_cast<const char*>(lf) - data.data()) + 1;
    return lf == nullptr;
  }, kTextProbe);
  return next;
}

// Where the line `back` lines from the end begins (plain mode), read from
// the end: after the back-th LF before the last line end, else at 0.
Position PlainStartFromEnd(ReadableFile& file, Position back) {
  char last = 0;
  Position high = file.size;
  if (ReadAt(file, high - 1, &last, 1) == 1 && last == '\n') --high;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  while (high > 0) {
    const Position low = high - std::min<Position>(high, kBlockSize);
    const auto size = static_cast<std::size_t>(high - low);
    if (ReadAt(file, low, block.get(), size) != size) return 0;
    for (std::size_t i = size; i > 0; --i) {
      if (block[i - 1] == '\n' && --back == 0) return low + i;
    }
    high = low;
  }
  return 0;
}

// A number from the end becomes one from the start once the count is
// known; quoted records are counted for it, plain lines are read backwards
// from the end otherwise.
std::optional<LineSpan> FindLine(ReadableFile& file, LineIndexCall& index, std::int64_t number,
                                 bool want_next) {
  if (file.size == 0) return std::nullopt;
  if (number >= 0) return SpanFromStart(file, index, number == 0 ? 1 : number, want_next);
  std::optional<Position> count = KnownLineCount(index);
  if (!count && index.quote != kPlainMode) count = CountWithIndex(file, index);
  if (count) {
    return SpanFromStart(file, index, ResolveLineNumber(number, *count),
                         want_next || index.quote != kPlainMode);
  }
  LineSpan span{.start = PlainStartFromEnd(file, static_cast<Position>(-number)),
                .next = file.size};
  if (want_next) span.next = NextPlainStart(file, span.start);
  return span;
}

// --- Reading the text ----------------------------------------------------------

// In quoted-record mode the first position from `start` where a quote or a
// "NULL" field (followed by a separator or line end) begins; `start` itself
// when none does before the end of the file.
Position FieldStart(ReadableFile& file, Position start, char quote) {
  std::optional<Position> found;
  std::uint32_t last_four = 0;
  constexpr std::uint32_t kNull = 0x4E554C4Cu;  // "NULL"
  ForEachBlock(file, start, [&](std::string_view data, Position base) {
    for (std::size_t i = 0; i < data.size() && !found; ++i) {
      const char c = data[i];
      if (c == quote) found = base + i;
      else if (last_four == kNull && (IsFieldSeparator(c) || IsLineEndByte(c))) found = base + i - 4;
      last_four = (last_four << 8) | static_cast<unsigned char>(c);
    }
    return !found;
  });
  return found.value_or(start);
}

// Reads from `from` up to the LF that ends the line, or the end of the
// file; answers where the next line begins and leaves the text in `text`.
Position ReadLineText(ReadableFile& file, Position from, char quote, std::string& text) {
  RecordScan scan = ScanFrom(quote, 0);
  std::optional<std::size_t> end;
  ForEachBlock(file, from, [&](std::string_view data, Position) {
    const std::size_t old = text.size();
    if (quote == kPlainMode) {
      const void* lf = std::memchr(data.data(), '\n', data.size());
      if (lf != nullptr) end = old + (static_cast<const char*>(lf) - data.data());
      text.append(data.substr(0, end ? *end - old + 1 : data.size()));
      return !end;
    }
    text.append(data);
    ForEachLf(text, old, [&](std::size_t lf) {
      if (AcceptLf(scan, text, 0, lf)) end = lf;
      return !end;
    });
    if (end) text.resize(*end + 1);
    return !end;
  }, kTextProbe);
  const Position next = from + text.size();
  if (end) {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return next;
}

unsigned SetPosition(std::string_view tail, Position value) {
  return frame::SetVar(frame::ResultName(tail), PositionText(value));
}

}  // namespace

std::string PositionText(Position value) {
  return std::to_string(std::min<Position>(value, 0xFFFFFFFFu));
}

// --- Reading ---------------------------------------------------------------

ReadableFile::~ReadableFile() {
  if (handle != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(handle);
}

bool OpenReadable(const std::string& resolved, ReadableFile& file) {
  if (resolved.empty()) return false;
  // Before the state: a change after this reading is stamped at this tick
  // or later, so that a file stamped before it shows each later change.
  file.clock = platform::CoarseClockNow();
  file.handle = platform::CreateFile(resolved, platform::GENERIC_READ,
                                     platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                     platform::OPEN_EXISTING);
  // Devices, FIFOs and directories answer as files that cannot be opened.
  if (file.handle == platform::INVALID_HANDLE_VALUE ||
      !platform::GetOpenedFileState(file.handle, &file.state) || !file.state.regular)
    return false;
  file.size = file.state.size;
  if (file.size != 0) return true;
  // Files such as those of /proc report no size: their content is what a
  // read to the end gives.
  char chunk[4096];
  std::uint32_t got = 0;
  while (platform::ReadFile(file.handle, chunk, sizeof chunk, &got) && got > 0)
    file.content.append(chunk, got);
  file.in_memory = true;
  file.size = file.content.size();
  return true;
}

std::size_t ReadAt(ReadableFile& file, Position position, char* out, std::size_t count) {
  if (position >= file.size) return 0;
  count = static_cast<std::size_t>(std::min<Position>(count, file.size - position));
  if (file.in_memory) {
    std::memcpy(out, file.content.data() + position, count);
    return count;
  }
  if (!platform::SetFilePointerEx(file.handle, static_cast<std::int64_t>(position), nullptr,
                                  platform::FILE_BEGIN))
    return 0;
  std::size_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(count - done, 1u << 30));
    std::uint32_t got = 0;
    if (!platform::ReadFile(file.handle, out + done, chunk, &got) || got == 0) break;
    done += got;
  }
  return done;
}

std::optional<std::string> ReadBytes(const std::string& resolved, Position start,
                                     Position count) {
  ReadableFile file;
  if (!OpenReadable(resolved, file)) return std::nullopt;
  if (start >= file.size) return std::string();
  std::string bytes(static_cast<std::size_t>(std::min(count, file.size - start)), '\0');
  bytes.resize(ReadAt(file, start, bytes.data(), bytes.size()));
  return bytes;
}

std::optional<unsigned char> ReadByteAt(const std::string& resolved, Position position) {
  ReadableFile file;
  char byte = 0;
  if (!OpenReadable(resolved, file) || ReadAt(file, position, &byte, 1) != 1) return std::nullopt;
  return static_cast<unsigned char>(byte);
}

// --- Lines and records -------------------------------------------------------

char DetectQuoteChar(const std::string& resolved) {
  const std::optional<unsigned char> first = ReadByteAt(resolved, 0);
  if (first == '"' || first == '\'') return static_cast<char>(*first);
  return kPlainMode;
}

char QuoteForArgument(const std::string& resolved, std::string_view last_argument) {
  return last_argument == kQuotedRecordKeyword ? DetectQuoteChar(resolved) : kPlainMode;
}

std::optional<Position> FindRecordEnd(std::string_view data, Position start, Position lf,
                                      char quote) {
  if (start > lf || lf >= data.size()) return std::nullopt;
  RecordScan scan = ScanFrom(quote, start);
  std::optional<Position> end;
  ForEachLf(data, static_cast<std::size_t>(lf), [&](std::size_t at) {
    if (AcceptLf(scan, data, 0, at)) end = at;
    return !end;
  });
  return end;
}

Position CountLines(char quote, const std::string& resolved) {
  ReadableFile file;
  if (!OpenReadable(resolved, file)) return 0;
  IndexUse index(file, quote);
  return CountWithIndex(file, index.call);
}

Position ResolveLineNumber(std::int64_t number, Position count) {
  if (number == 0) return 1;
  if (number > 0) return static_cast<Position>(number);
  const auto back = static_cast<Position>(-number);
  return back >= count ? 1 : count - back + 1;
}

LocatedLine LocateLine(char quote, const std::string& resolved, std::int64_t line_number,
                       LineRead read, Report report) {
  LocatedLine line;
  ReadableFile file;
  if (!OpenReadable(resolved, file)) return line;
  line.opened = true;
  line.file_size = file.size;
  IndexUse index(file, quote);
  const std::optional<LineSpan> span =
      FindLine(file, index.call, line_number, read == LineRead::kExtent);
  if (!span) {
    line.start = line.text_start = line.next_start = file.size;
    return line;
  }
  line.found = true;
  line.start = line.text_start = span->start;
  line.next_start = span->next;
  if (read != LineRead::kText) return line;
  if (quote != kPlainMode) line.text_start = FieldStart(file, line.start, quote);
  line.next_start = ReadLineText(file, line.text_start, quote, line.text);
  // In quoted-record mode the text may begin beyond the record.
  if (quote == kPlainMode && span->number != 0)
    NoteSpan(index.call, file, LineSpan{line.start, line.next_start, span->number});
  if (report == Report::kVariables) SetPosition("LINEPOS", line.text_start);
  return line;
}

LocatedLine LocateLineAt(const std::string& resolved, std::int64_t position, LineRead read,
                         Report report) {
  LocatedLine line;
  ReadableFile file;
  if (!OpenReadable(resolved, file)) return line;
  line.opened = true;
  line.file_size = line.start = line.text_start = line.next_start = file.size;
  if (report == Report::kVariables) SetPosition("NEXTLINEPOS", file.size);
  if (position < 0 || static_cast<Position>(position) >= file.size) return line;
  const auto at = static_cast<Position>(position);
  IndexUse index(file, kPlainMode);
  LinePoint holder = NearestByOffset(index.call, at);
  Position next = file.size;
  WalkLines(file, index.call, holder, [&](Position lf, Position ended) {
    if (lf >= at) {
      next = lf + 1;
      return false;
    }
    holder = LinePoint{.offset = lf + 1, .line = ended + 1};
    return true;
  });
  NoteSpan(index.call, file, LineSpan{holder.offset, next, holder.line});
  line.found = true;
  line.start = line.text_start = holder.offset;
  line.line_number = holder.line;
  if (read == LineRead::kStart) return line;
  line.next_start = read == LineRead::kText ? ReadLineText(file, line.start, kPlainMode, line.text)
                                            : next;
  if (report == Report::kVariables && read == LineRead::kText) {
    SetPosition("LINEPOS", line.start);
    SetPosition("NEXTLINEPOS", line.next_start);
    SetPosition("LINENO", line.line_number);
  }
  return line;
}

// --- Editing -------------------------------------------------------------------

namespace {

// Writes `count` bytes of the file from `from` to `out`; false unless all
// were read and written.
bool CopyBytes(ReadableFile& file, Position from, Position count, platform::HANDLE out) {
  if (count == 0) return true;
  bool ok = true;
  const Position end = from + count;
  ForEachBlock(file, from, [&](std::string_view data, Position base) {
    const std::size_t size = static_cast<std::size_t>(std::min<Position>(data.size(), end - base));
    std::uint32_t written = 0;
    ok = platform::WriteFile(out, data.data(), static_cast<std::uint32_t>(size), &written) &&
         written == size;
    count -= ok ? size : 0;
    return ok && base + size < end;
  });
  return ok && count == 0;
}

// The file's first `keep` bytes (at most all), what `middle` writes, and the
// bytes from `resume` to the end. The file is opened only while its new
// copy is written, so that no handle of ours holds it when it is replaced.
bool Splice(const std::string& resolved, Position keep, Position resume,
            const std::function<bool(platform::HANDLE)>& middle) {
  platform::FileState edited;
  const bool rewritten = platform::RewriteFile(resolved, [&](platform::HANDLE out) {
    ReadableFile file;
    if (!OpenReadable(resolved, file)) return false;
    edited = file.state;
    const Position head = std::min(keep, file.size);
    const Position tail = std::clamp(resume, head, file.size);
    return CopyBytes(file, 0, head, out) && middle(out) &&
           CopyBytes(file, tail, file.size - tail, out);
  });
  // Its times show the edit as well; this also covers a rewrite within the
  // tick the index was made in.
  if (rewritten) ForgetLineIndex(edited.device, edited.inode);
  return rewritten;
}

std::optional<Position> SizeOf(const std::string& resolved) {
  ReadableFile file;
  if (!OpenReadable(resolved, file)) return std::nullopt;
  return file.size;
}

}  // namespace

bool InsertBytes(const std::string& resolved, Position position, std::string_view bytes) {
  if (bytes.empty()) return false;
  return Splice(resolved, position, position,
                [&](platform::HANDLE out) { return platform::WriteAll(out, bytes); });
}

bool InsertFileBytes(const std::string& resolved, Position position, const std::string& source) {
  const std::optional<Position> size = SizeOf(source);
  if (!size || *size == 0) return false;
  return Splice(resolved, position, position, [&](platform::HANDLE out) {
    ReadableFile from;
    return OpenReadable(source, from) && CopyBytes(from, 0, from.size, out);
  });
}

bool DeleteBytes(const std::string& resolved, Position position, Position count) {
  const std::optional<Position> size = SizeOf(resolved);
  if (!size || position >= *size || count == 0) return false;
  const Position resume = count > *size - position ? *size : position + count;
  return Splice(resolved, position, resume, [](platform::HANDLE) { return true; });
}

bool ReplaceBytes(const std::string& resolved, Position position, Position count,
                  std::string_view bytes) {
  return Splice(resolved, position, position + count,
                [&](platform::HANDLE out) { return platform::WriteAll(out, bytes); });
}

bool WriteRangeToFile(const std::string& source, Position start, Position count,
                      const std::string& target) {
  return platform::WriteWholeFile(target, [&](platform::HANDLE out) {
    ReadableFile from;
    return OpenReadable(source, from) && start <= from.size && count <= from.size - start &&
           CopyBytes(from, start, count, out);
  });
}

}  // namespace files
