// REXX entries of the line and position functions. Names that a function
// only reads are also looked for along $PATH; names that it edits resolve in
// the current directory only. Negative positions and lengths designate no
// byte: reading functions answer as at the end of the file, and edits leave
// the file alone.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "files/lines.h"
#include "files/names.h"
#include "frame/entry.h"
#include "frame/numbers.h"

namespace {

using files::Position;

// Bytes kept of a word by getwordatpos.
constexpr std::size_t kWordLimit = 1023;
constexpr std::string_view kCrLf = "\r\n";

std::string ReadingName(const std::string& name) {
  return files::ResolveFileName(name, files::ResolveMode::kExisting, files::Search::kAlsoPath);
}

std::string EditingName(const std::string& name) {
  return files::ResolveFileName(name, files::ResolveMode::kExisting,
                                files::Search::kCurrentDirectory);
}

std::int64_t Number(const std::string& argument) { return frame::ParseLong(argument); }

std::string WithCrLf(std::string text) {
  if (!text.ends_with(kCrLf)) text += kCrLf;
  return text;
}

// CR and LF written as "{CR}" and "{LF}"; a zero byte adds nothing.
std::string EscapeLineEnds(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    if (c == '\r') text += "{CR}";
    else if (c == '\n') text += "{LF}";
    else if (c != '\0') text += c;
  }
  return text;
}

bool IsWordSeparator(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Where the word that holds the byte at `at` begins: after the nearest
// separator before it, or at 0.
Position WordStart(files::ReadableFile& file, Position at) {
  constexpr std::size_t kChunk = 4096;
  char chunk[kChunk];
  for (Position high = at; high > 0;) {
    const Position low = high - std::min<Position>(high, kChunk);
    const auto size = static_cast<std::size_t>(high - low);
    if (files::ReadAt(file, low, chunk, size) != size) return high;
    for (std::size_t i = size; i > 0; --i) {
      if (IsWordSeparator(chunk[i - 1])) return low + i;
    }
    high = low;
  }
  return 0;
}

// The word at the position, at most kWordLimit bytes from its start; empty
// when the byte there cannot be read or is a separator.
std::string WordAt(const std::string& resolved, Position at) {
  files::ReadableFile file;
  char byte = 0;
  if (!files::OpenReadable(resolved, file) || files::ReadAt(file, at, &byte, 1) != 1 ||
      IsWordSeparator(byte))
    return {};
  std::string word(kWordLimit, '\0');
  word.resize(files::ReadAt(file, WordStart(file, at), word.data(), word.size()));
  std::size_t end = 0;
  while (end < word.size() && !IsWordSeparator(word[end])) ++end;
  word.resize(end);
  return word;
}

// An edit at a position: negative positions edit nothing.
std::string InsertAt(const std::string& name, std::int64_t position, std::string_view bytes) {
  const std::string file = EditingName(name);
  const platform::EditLock lock = platform::LockForEdit(file);
  if (!file.empty() && position >= 0)
    files::InsertBytes(file, static_cast<Position>(position), bytes);
  return "0";
}

}  // namespace

KORVAN_FUNCTION(getnolines, {.min_args = 1, .max_args = 2}) {
  const std::string file = ReadingName(args[0]);
  return files::PositionText(files::CountLines(files::QuoteForArgument(file, args[1]), file));
}

KORVAN_FUNCTION(getlinepos, {.min_args = 2, .max_args = 3}) {
  const std::string file = ReadingName(args[0]);
  const files::LocatedLine line =
      files::LocateLine(files::QuoteForArgument(file, args[2]), file, Number(args[1]),
                        files::LineRead::kStart, files::Report::kQuiet);
  return files::PositionText(line.start);
}

KORVAN_FUNCTION(getline, {.min_args = 2, .max_args = 3}) {
  const std::string file = ReadingName(args[0]);
  files::LocatedLine line =
      files::LocateLine(files::QuoteForArgument(file, args[2]), file, Number(args[1]),
                        files::LineRead::kText, files::Report::kVariables);
  return std::move(line.text);
}

// The third argument is accepted and has no effect: records are located by
// position in plain mode only.
KORVAN_FUNCTION(getlineatpos, {.min_args = 2, .max_args = 3}) {
  files::LocatedLine line = files::LocateLineAt(ReadingName(args[0]), Number(args[1]),
                                                files::LineRead::kText, files::Report::kVariables);
  return std::move(line.text);
}

KORVAN_FUNCTION(getstring, {.min_args = 3, .max_args = 3}) {
  const std::int64_t start = Number(args[1]);
  const std::int64_t length = Number(args[2]);
  if (start < 0 || length <= 0) return "";
  const std::optional<std::string> bytes = files::ReadBytes(
      ReadingName(args[0]), static_cast<Position>(start), static_cast<Position>(length));
  return bytes ? EscapeLineEnds(*bytes) : std::string();
}

KORVAN_FUNCTION(insertstring, {.min_args = 3, .max_args = 3, .whole = frame::WholeArg(3)}) {
  return InsertAt(args[0], Number(args[1]), args[2]);
}

KORVAN_FUNCTION(insertstringcrlf, {.min_args = 3, .max_args = 3, .whole = frame::WholeArg(3)}) {
  return InsertAt(args[0], Number(args[1]), WithCrLf(args[2]));
}

KORVAN_FUNCTION(deletestring, {.min_args = 3, .max_args = 3}) {
  const std::string file = EditingName(args[0]);
  const std::int64_t position = Number(args[1]);
  const std::int64_t length = Number(args[2]);
  const platform::EditLock lock = platform::LockForEdit(file);
  if (!file.empty() && position >= 0 && length > 0)
    files::DeleteBytes(file, static_cast<Position>(position), static_cast<Position>(length));
  return "0";
}

// A number beyond the last line appends at the very end of the file, so a
// last line without line end is joined with the new text.
KORVAN_FUNCTION(insertline, {.min_args = 3, .max_args = 4, .whole = frame::WholeArg(3)}) {
  const std::string file = EditingName(args[0]);
  // The line is found and the text inserted under one lock.
  const platform::EditLock lock = platform::LockForEdit(file);
  const files::LocatedLine line =
      files::LocateLine(files::QuoteForArgument(file, args[3]), file, Number(args[1]),
                        files::LineRead::kStart, files::Report::kQuiet);
  if (line.opened) files::InsertBytes(file, line.start, WithCrLf(args[2]));
  return "0";
}

// The line goes with its line end; the last line leaves the line end of
// the line before it in place.
KORVAN_FUNCTION(deleteline, {.min_args = 2, .max_args = 3}) {
  const std::string file = EditingName(args[0]);
  const platform::EditLock lock = platform::LockForEdit(file);
  const files::LocatedLine line =
      files::LocateLine(files::QuoteForArgument(file, args[2]), file, Number(args[1]),
                        files::LineRead::kExtent, files::Report::kQuiet);
  if (line.found && line.start < line.next_start)
    files::DeleteBytes(file, line.start, line.next_start - line.start);
  return "0";
}

KORVAN_FUNCTION(insertfile, {.min_args = 3, .max_args = 3}) {
  const std::string file = EditingName(args[0]);
  const std::string source = ReadingName(args[2]);
  const std::int64_t position = Number(args[1]);
  if (!file.empty() && !source.empty() && position >= 0)
    files::InsertFileBytes(file, static_cast<Position>(position), source);
  return "0";
}

// The bytes from start to end, both included. The new file appears only
// once it holds them all: a failed write (a full disk) leaves no file.
KORVAN_FUNCTION(newfilefromposition, {.min_args = 4, .max_args = 4}) {
  const std::string source = ReadingName(args[0]);
  const std::int64_t start = Number(args[1]);
  const std::int64_t end = Number(args[2]);
  if (source.empty() || start < 0 || end < start || args.cut(3) ||
      !files::ReadByteAt(source, static_cast<Position>(end)))
    return "1";
  const std::string target = files::WritingName(args[3]);
  const bool written =
      !target.empty() && files::WriteRangeToFile(source, static_cast<Position>(start),
                                                 static_cast<Position>(end - start + 1), target);
  return written ? "0" : "1";
}

// A zero byte gives the empty string.
KORVAN_FUNCTION(getcharatpos, {.min_args = 2, .max_args = 2}) {
  const std::int64_t position = Number(args[1]);
  if (position < 0) return "";
  const std::optional<unsigned char> byte =
      files::ReadByteAt(ReadingName(args[0]), static_cast<Position>(position));
  if (!byte || *byte == 0) return "";
  return std::string(1, static_cast<char>(*byte));
}

// The byte as four hexadecimal digits, or "1" when it cannot be read.
KORVAN_FUNCTION(gethexchar, {.min_args = 2, .max_args = 2}) {
  const std::int64_t position = Number(args[1]);
  if (position < 0) return "1";
  const std::optional<unsigned char> byte =
      files::ReadByteAt(ReadingName(args[0]), static_cast<Position>(position));
  if (!byte) return "1";
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(*byte));
  return text;
}

KORVAN_FUNCTION(getwordatpos, {.min_args = 2, .max_args = 2}) {
  const std::int64_t position = Number(args[1]);
  if (position < 0) return "";
  return WordAt(ReadingName(args[0]), static_cast<Position>(position));
}
