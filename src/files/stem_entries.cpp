// REXX entries that move text between files and the caller's variables.
// Stem and variable names are upper-cased, file names keep their case.
// Names that a function only reads are also looked for along $PATH; the
// file that insertfilefromstem edits resolves in the current directory only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/lines.h"
#include "files/names.h"
#include "files/stems.h"
#include "frame/entry.h"
#include "frame/limits.h"
#include "frame/numbers.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/text.h"

namespace {

std::string ReadingName(const std::string& name) {
  return files::ResolveFileName(name, files::ResolveMode::kExisting, files::Search::kAlsoPath);
}

std::int64_t Number(const std::string& argument) { return frame::ParseLong(argument); }

// Items first .. last of the stem, whole; an unset item is the empty string.
std::vector<std::string> StemItems(const std::string& stem, std::int64_t first,
                                   std::int64_t last) {
  std::vector<std::string> items;
  if (first > last) return items;
  // The difference of two 64-bit numbers always fits unsigned.
  if (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) >= frame::kStemItemLimit)
    frame::RefuseCall(frame::kTooManyStemItems);
  items.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::int64_t i = first; i <= last; ++i) {
    std::optional<std::string> value;
    frame::FetchVarAlloc(frame::StemItemName(stem, static_cast<long>(i)), value);
    items.push_back(value.value_or(std::string()));
  }
  return items;
}

}  // namespace

// RESULT.LINEPOS ends where the last line found begins, as reading the
// lines one by one would leave it.
KORVAN_FUNCTION(readfiletostem, {.min_args = 2, .max_args = 4}) {
  if (args.count() == 3) return frame::Reply::Incorrect();
  const std::string file = ReadingName(args[0]);
  const std::string stem = platform::AsciiUpper(args[1]);
  std::optional<std::int64_t> last;
  const std::int64_t first = args.count() == 4 ? Number(args[2]) : 1;
  if (args.count() == 4) last = Number(args[3]);
  long item = 0;
  std::optional<files::Position> last_found;
  const std::uint64_t numbers = files::ReadLineRange(
      file, first, last,
      [&](std::string_view text, auto start) {
        frame::SetVar(frame::StemItemName(stem, ++item), text);
        if (start) last_found = start;
      },
      frame::kStemItemLimit);
  if (numbers > frame::kStemItemLimit) frame::RefuseCall(frame::kTooManyStemItems);
  frame::SetVar(frame::StemCountName(stem), std::to_string(item));
  if (last_found) frame::SetVar(frame::ResultName("LINEPOS"), files::PositionText(*last_found));
  return "0";
}

// All items go in with one rewrite; a file that does not exist is left so.
KORVAN_FUNCTION(insertfilefromstem, {.min_args = 2, .max_args = 5}) {
  if (args.count() == 3 || args.count() == 4) return frame::Reply::Incorrect();
  const std::string file = files::ResolveFileName(args[0], files::ResolveMode::kExisting,
                                                  files::Search::kCurrentDirectory);
  const std::string stem = platform::AsciiUpper(args[1]);
  std::int64_t line = 1;
  std::int64_t first = 1;
  std::int64_t last = 0;
  if (args.count() == 5) {
    line = Number(args[2]);
    first = Number(args[3]);
    last = Number(args[4]);
  } else {
    std::string count;
    frame::FetchVar(frame::StemCountName(stem), count);
    last = Number(count);
  }
  if (!file.empty() && first <= last) files::InsertLines(file, line, StemItems(stem, first, last));
  return "0";
}

// The whole content, zero bytes included: a REXX value holds any byte.
KORVAN_FUNCTION(readfiletovariable, {.min_args = 2, .max_args = 2}) {
  const std::string variable = platform::AsciiUpper(args[1]);
  frame::SetVar(variable, "");
  if (const std::optional<std::string> content = files::ReadWholeFile(ReadingName(args[0])))
    frame::SetVar(variable, *content);
  return "0";
}
