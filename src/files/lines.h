#pragma once
// The line engine: a file as bytes addressed by 0-based position and as
// lines addressed by number from 1. A line ends with LF or CR LF (a CR
// elsewhere is an ordinary byte); the last line needs no line end. In
// quoted-record mode, chosen by a quote character from the file's first
// byte, an LF inside a quoted field does not end the record.
//
// Line numbers are found through the line index (line_index.h), which
// each call validates against the file it opened.
//
// Positions are 64-bit here; REXX sees them as 32-bit numbers. Files are
// read in blocks, never beyond the size found when they were opened, and
// only regular files are read: others answer as files that cannot be opened.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_state.h"
#include "platform/files.h"

namespace files {

using Position = std::uint64_t;

// The last argument that asks for quoted-record mode, matched exactly.
inline constexpr std::string_view kQuotedRecordKeyword = "CSVFILE";
// The quote character of plain mode.
inline constexpr char kPlainMode = '\0';

// A position or count as REXX sees it ("%lu"): values beyond 32 bits are
// written as 4294967295.
std::string PositionText(Position value);

// --- Reading ---------------------------------------------------------------

// A regular file open for reading. A file that reports size 0 but has
// content (as in /proc) is read whole at open and served from memory.
struct ReadableFile {
  platform::HANDLE handle = platform::INVALID_HANDLE_VALUE;
  Position size = 0;
  bool in_memory = false;
  std::string content;
  platform::FileState state;  // as found at open
  std::int64_t clock = 0;     // the coarse clock, read just before the state

  ReadableFile() = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();
};

// False when the name is not a regular file that can be opened for reading.
bool OpenReadable(const std::string& resolved, ReadableFile& file);
// Reads up to `count` bytes at the position, never beyond the size found at
// open; answers how many were read (fewer only at the end or on failure).
std::size_t ReadAt(ReadableFile& file, Position position, char* out, std::size_t count);

// The bytes from `start`, at most `count` and not beyond the end; nullopt
// when the file cannot be opened.
std::optional<std::string> ReadBytes(const std::string& resolved, Position start,
                                     Position count);
// The byte at the position; nullopt when the position is not below the file
// size or the file cannot be opened.
std::optional<unsigned char> ReadByteAt(const std::string& resolved, Position position);

// --- Lines and records -------------------------------------------------------

// '"' or '\'' when the file's first byte is one of them; kPlainMode for any
// other byte and for an empty or unreadable file.
char DetectQuoteChar(const std::string& resolved);
// The quote for a function whose last argument may be "CSVFILE": the file's
// quote when it is, else kPlainMode.
char QuoteForArgument(const std::string& resolved, std::string_view last_argument);

// The LF at or after `lf` that ends the record beginning at `start`, taking
// `data` as the file from position 0; nullopt when the data end first.
std::optional<Position> FindRecordEnd(std::string_view data, Position start, Position lf,
                                      char quote);

// Number of lines (records in quoted-record mode); 0 when the file cannot
// be opened.
Position CountLines(char quote, const std::string& resolved);

// Resolves a line number against `count` lines: 0 is 1, -1 the last line,
// -n with n >= count line 1. A number above `count` designates the end of
// the file and is kept as it is.
Position ResolveLineNumber(std::int64_t number, Position count);

// What LocateLine reads beyond the line's start.
enum class LineRead {
  kStart,   // only where the line begins
  kExtent,  // also where the next line begins
  kText,    // also the line's text
};
// Whether LocateLine sets the caller's RESULT. variables. The quiet variant
// is for engines that locate lines on their own account.
enum class Report { kVariables, kQuiet };

struct LocatedLine {
  bool opened = false;  // the file could be opened
  bool found = false;   // a line begins there (LocateLine's answer 1)
  // Where the line begins; the file size when the number or position
  // designates the end; 0 when the file could not be opened.
  Position start = 0;
  // Where the text begins: the start, or in quoted-record mode the first
  // position where a field begins (the start when there is none).
  Position text_start = 0;
  // Where the next line begins, or the file size (kExtent and kText).
  Position next_start = 0;
  Position line_number = 0;  // by position only: 1 + the line ends before
  Position file_size = 0;
  std::string text;  // without the line end; kText only
};

// The line of that number. With Report::kVariables and kText, a found line
// sets RESULT.LINEPOS to its text start.
LocatedLine LocateLine(char quote, const std::string& resolved, std::int64_t line_number,
                       LineRead read, Report report);
// The line whose bytes, line end included, contain the position (plain mode;
// a negative position designates no byte). With Report::kVariables
// RESULT.NEXTLINEPOS is set to the file size, and for a found line with
// kText it is then set to the next line's start, with RESULT.LINEPOS and
// RESULT.LINENO.
LocatedLine LocateLineAt(const std::string& resolved, std::int64_t position, LineRead read,
                         Report report);

// --- Editing -------------------------------------------------------------------

// Byte-range edits rewrite the file crash-safely: it is always either as it
// was or completely edited. Each answers true when the file was rewritten;
// an edit that would change nothing leaves the file untouched.

// Inserts the bytes before the byte at the position; a position at or
// beyond the end appends them.
bool InsertBytes(const std::string& resolved, Position position, std::string_view bytes);
// Inserts the whole content of `source` in the same way; nothing happens
// unless all of it (as large as it was when opened) could be read.
bool InsertFileBytes(const std::string& resolved, Position position, const std::string& source);
// Removes `count` bytes from the position, or up to the end when fewer
// remain; a position at or beyond the end removes nothing.
bool DeleteBytes(const std::string& resolved, Position position, Position count);
// Puts `bytes` in place of the `count` bytes from the position (fewer when
// the file ends first).
bool ReplaceBytes(const std::string& resolved, Position position, Position count,
                  std::string_view bytes);
// Replaces the content of `target` (made when missing) with `count` bytes
// of `source` from `start`; false, leaving the target as it was (or still
// missing), unless all could be read and written.
bool WriteRangeToFile(const std::string& source, Position start, Position count,
                      const std::string& target);

}  // namespace files
