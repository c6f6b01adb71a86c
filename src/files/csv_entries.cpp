// REXX entries of the CSV column and quoting functions. Lines, and the value
// that replacecsvcolumn puts in, are kept whole, of any length: a row cut at
// the argument buffer would lose its last columns without a word. Only the
// file name of getkeyfromcsvfilecol has the usual 1023-character limit, and
// a longer one names no file (it is never cut to another name).
#include <cstdint>
#include <string>

#include "files/csv.h"
#include "files/lines.h"
#include "files/names.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "frame/stems.h"
#include "frame/variables.h"

namespace {

// A column number: the decimal conversion taken as an unsigned 32-bit
// value, so every negative number lies beyond every column.
std::uint32_t ColumnNumber(const std::string& argument) {
  return static_cast<std::uint32_t>(frame::ParseLong(argument));
}

// getkeyfromcsvfilecol reads only: its name is also looked for along $PATH.
// Names with wildcards are no existing file.
std::string KeyFileName(const frame::Args& args) {
  if (args.cut(0) || args[0].find_first_of("*?") != std::string::npos) return {};
  return files::ResolveFileName(args[0], files::ResolveMode::kExisting, files::Search::kAlsoPath);
}

}  // namespace

KORVAN_FUNCTION(getnocsvcolumns, {.min_args = 1, .max_args = 1, .whole = frame::WholeArg(1)}) {
  return files::PositionText(files::CountCsvColumns(args[0]));
}

KORVAN_FUNCTION(getcsvcolumn, {.min_args = 2, .max_args = 2, .whole = frame::WholeArg(1)}) {
  const std::uint32_t column = ColumnNumber(args[1]);
  if (column == 0) return frame::Reply::Incorrect();
  return std::string(files::CsvColumnText(args[0], column));
}

KORVAN_FUNCTION(replacecsvcolumn, {.min_args = 3,
                                   .max_args = 3,
                                   .whole = frame::WholeArg(1) | frame::WholeArg(3)}) {
  const std::uint32_t column = ColumnNumber(args[1]);
  if (column == 0) return frame::Reply::Incorrect();
  return files::ReplaceCsvColumn(args[0], column, args[2]).value_or(std::string());
}

KORVAN_FUNCTION(addquotestoline, {.min_args = 1, .max_args = 1, .whole = frame::WholeArg(1)}) {
  return files::AddQuotes(args[0]);
}

KORVAN_FUNCTION(addsinglequotestoline,
                {.min_args = 1, .max_args = 1, .whole = frame::WholeArg(1)}) {
  return files::AddQuotesDoubling(args[0], files::kSingleQuote);
}

KORVAN_FUNCTION(adddoublequotestoline,
                {.min_args = 1, .max_args = 1, .whole = frame::WholeArg(1)}) {
  return files::AddQuotesDoubling(args[0], files::kDoubleQuote);
}

// A second argument other than "REMEXTRAQUOTES" (exactly) leaves the line as
// it is, enclosing quotes and all; an omitted one strips them.
KORVAN_FUNCTION(stripquotesfromline,
                {.min_args = 1, .max_args = 2, .whole = frame::WholeArg(1)}) {
  if (!args.given(1)) return files::StripQuotes(args[0], false);
  if (args[1] != files::kRemoveExtraQuotes) return args[0];
  return files::StripQuotes(args[0], true);
}

// Each line is read as getline reads it, so RESULT.LINEPOS is left at the
// start of the file's last line; a missing or empty file sets nothing.
KORVAN_FUNCTION(getkeyfromcsvfilecol, {.min_args = 2, .max_args = 2}) {
  const std::string file = KeyFileName(args);
  if (file.empty()) return "1";
  const files::CsvKeyScan scan = files::FindUnusedCsvKey(file, ColumnNumber(args[1]));
  if (scan.lines > 0)
    frame::SetVar(frame::ResultName("LINEPOS"), files::PositionText(scan.last_start));
  return std::to_string(scan.key);
}
