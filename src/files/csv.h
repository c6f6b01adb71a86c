#pragma once
// CSV columns and quoting: one line of text seen as a row of separated
// values, and the whole-line quoting functions. Plain operations over the
// line's bytes; only FindUnusedCsvKey reads a file.
//
// Separator: the tab when the line holds a tab directly followed by a double
// or a single quote, else the comma. Columns are numbered from 1. A column
// that begins with a quote character (" or ') is quoted, from that opening
// quote Q to its closing quote; any other column runs to the next separator.
//
// Closing quote. A row that is well-formed CSV in the common sense (each
// quoted column closes at a Q that is followed by the separator or the end
// of the line, a Q inside written doubled) is split that way, so "a",b,"c"
// has three columns. Any other row is walked by the package's own rule: the
// closing quote is the first Q after the opening one that is followed by
// the separator and then by Q; failing that, by the separator and then by
// the other quote character; the end of the line counts as a separator
// followed by Q. Where neither is found, the first Q followed by the
// separator (or ending the line) closes the column, as lenient CSV readers
// split such a row. A quote that is never closed at all opens a column that
// runs to the end of the line: it is the row's last column.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

inline constexpr char kDoubleQuote = '"';
inline constexpr char kSingleQuote = '\'';
inline constexpr char kCommaSeparator = ',';
inline constexpr char kTabSeparator = '\t';
// The second argument of stripquotesfromline that also undoubles quotes,
// matched exactly.
inline constexpr std::string_view kRemoveExtraQuotes = "REMEXTRAQUOTES";

// The row's separator, chosen once per line.
char CsvSeparator(std::string_view line);
// True when every quoted column of the row closes in the common CSV sense.
bool IsWellFormedCsvRow(std::string_view line, char separator);

// Where the walk to a column ended.
struct CsvColumn {
  bool found = false;  // the line has a current position for the column
  // Byte offsets into the line. start == line.size() + 1 when the column is
  // the one just after the last (it begins past the separator that the walk
  // adds to the line); then end == start. For a quoted column `end` is just
  // after its closing quote (the end of the line when it never closes);
  // otherwise it is the next separator or the end of the line.
  std::size_t start = 0;
  std::size_t end = 0;
};

// The column walk: column 0 is taken as 1. Column numbers are unsigned
// 32-bit values, so a negative number read from REXX lies beyond every
// column. Time linear in the line's length for any column number.
CsvColumn FindCsvColumn(std::string_view line, std::uint32_t column);
// Columns that begin before the end of the line: an empty line has none,
// and a trailing separator adds no empty column.
std::size_t CountCsvColumns(std::string_view line);
// The column's text, a quoted column with its quotes; empty when there is
// no such column.
std::string_view CsvColumnText(std::string_view line, std::uint32_t column);
// The line with the column replaced by the value (quoted by QuoteCsvValue);
// the column just after the last is appended after a separator. nullopt
// when the column lies further beyond the end of the line.
std::optional<std::string> ReplaceCsvColumn(std::string_view line, std::uint32_t column,
                                             std::string_view value);
// A replacement value as it goes into a row with that separator: as given
// when it is at least two characters long and begins and ends with the same
// quote character; enclosed in double quotes (single quotes when it holds a
// double quote) when it holds the separator or a quote; else as given.
// Quotes inside are never doubled.
std::string QuoteCsvValue(std::string_view value, char separator);

// --- Whole-line quoting ------------------------------------------------------

// The line in double quotes, or in single quotes when it holds a double
// quote; quotes inside are not doubled.
std::string AddQuotes(std::string_view line);
// The line in `quote`, each `quote` inside doubled.
std::string AddQuotesDoubling(std::string_view line, char quote);
// The line without its enclosing double quotes (else single quotes) when it
// is at least two characters long; with `undouble` each pair of that quote
// inside becomes one. Any other line is returned as it is.
std::string StripQuotes(std::string_view line, bool undouble);

// --- Keys --------------------------------------------------------------------

// A column value read as a key: every character other than a digit taken as
// a blank, then the decimal number at its start (0 without digits),
// saturating at 2147483647. "A12" reads as 12, "-3" as 3.
std::uint32_t CsvKeyNumber(std::string_view value);
// The smallest positive whole number that is none of the keys.
std::uint32_t SmallestUnusedKey(std::vector<std::uint32_t> keys);

struct CsvKeyScan {
  bool opened = false;           // the file is a regular file that was read
  std::uint64_t lines = 0;       // lines read (plain mode: LF or CR LF ends one)
  std::uint64_t last_start = 0;  // where the last line begins, when lines > 0
  std::uint32_t key = 1;         // the smallest number not used in the column
};

// Reads every line of the resolved file in order and collects the keys of
// the column (0 is 1): of each line whose column text is not empty, that
// text, a quoted one without its quotes when both ends carry the same quote.
// A file that cannot be opened gives key 1. The file is only read.
CsvKeyScan FindUnusedCsvKey(const std::string& resolved, std::uint32_t column);

}  // namespace files
