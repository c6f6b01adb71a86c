#include "files/csv.h"

#include <algorithm>
#include <array>

#include "files/lines.h"
#include "frame/numbers.h"

namespace files {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Bytes read at a time when a file's lines are scanned for keys.
constexpr std::size_t kKeyScanBlock = 64 * 1024;

bool IsQuote(char c) { return c == kDoubleQuote || c == kSingleQuote; }
char OtherQuote(char quote) { return quote == kDoubleQuote ? kSingleQuote : kDoubleQuote; }

// The separator at or after `from`, or the end of the line, where the walk's
// added separator stands.
std::size_t NextSeparator(std::string_view line, char separator, std::size_t from) {
  const std::size_t at = line.find(separator, from);
  return at == kNone ? line.size() : at;
}

// The common CSV closing quote of the column opened at `open`: the first
// quote of its kind after it that is not half of a doubled pair.
std::size_t CommonClosingQuote(std::string_view line, std::size_t open) {
  const char quote = line[open];
  for (std::size_t at = line.find(quote, open + 1); at != kNone; at = line.find(quote, at + 2)) {
    if (at + 1 == line.size() || line[at + 1] != quote) return at;
  }
  return kNone;
}

// The first occurrence of a pattern at or after a position, remembered: the
// walk searches from positions that only grow, so each part of the line is
// searched once per pattern and a walk stays linear on any row.
struct ForwardSearch {
  std::string pattern;
  bool searched = false;
  std::size_t found = kNone;

  std::size_t From(std::string_view line, std::size_t from) {
    if (!searched || (found != kNone && found < from)) {
      found = line.find(pattern, from);
      searched = true;
    }
    return found;
  }
};

// The package's closing-quote tiers for one quote character Q.
struct QuoteSearches {
  ForwardSearch then_same;   // Q, separator, Q
  ForwardSearch then_other;  // Q, separator, the other quote
  ForwardSearch then_any;    // Q, separator
};

QuoteSearches SearchesFor(char quote, char separator) {
  return {{{quote, separator, quote}}, {{quote, separator, OtherQuote(quote)}},
          {{quote, separator}}};
}

// Where a column ends and the next one begins.
struct Extent {
  std::size_t end = 0;
  std::size_t next = 0;
};

// One walk over one row.
struct CsvWalk {
  std::string_view line;
  char separator;
  bool well_formed;
  std::array<QuoteSearches, 2> searches;  // for the double and the single quote

  explicit CsvWalk(std::string_view row)
      : line(row),
        separator(CsvSeparator(row)),
        well_formed(IsWellFormedCsvRow(row, separator)),
        searches{SearchesFor(kDoubleQuote, separator), SearchesFor(kSingleQuote, separator)} {}

  // The package's rule on the line followed by the separator and Q: a Q
  // that ends the line is followed by both, so it closes by the first tier.
  std::size_t PackageClosingQuote(std::size_t open) {
    const char quote = line[open];
    QuoteSearches& search = searches[quote == kSingleQuote ? 1 : 0];
    const std::size_t from = open + 1;
    const std::size_t at_end = line.size() > from && line.back() == quote ? line.size() - 1 : kNone;
    const std::size_t same = std::min(search.then_same.From(line, from), at_end);
    if (same != kNone) return same;
    const std::size_t other = search.then_other.From(line, from);
    if (other != kNone) return other;
    return search.then_any.From(line, from);
  }

  // The column that begins at `start` (at most the line's size).
  Extent ColumnAt(std::size_t start) {
    if (start < line.size() && IsQuote(line[start])) {
      const std::size_t close =
          well_formed ? CommonClosingQuote(line, start) : PackageClosingQuote(start);
      if (close == kNone) return {line.size(), line.size() + 1};
      return {close + 1, NextSeparator(line, separator, close + 1) + 1};
    }
    const std::size_t end = NextSeparator(line, separator, start);
    return {end, end + 1};
  }
};

}  // namespace

char CsvSeparator(std::string_view line) {
  for (std::size_t tab = line.find(kTabSeparator); tab != kNone && tab + 1 < line.size();
       tab = line.find(kTabSeparator, tab + 1)) {
    if (IsQuote(line[tab + 1])) return kTabSeparator;
  }
  return kCommaSeparator;
}

bool IsWellFormedCsvRow(std::string_view line, char separator) {
  for (std::size_t start = 0; start <= line.size();) {
    if (start < line.size() && IsQuote(line[start])) {
      const std::size_t close = CommonClosingQuote(line, start);
      if (close == kNone) return false;
      if (close + 1 < line.size() && line[close + 1] != separator) return false;
      start = close + 2;
    } else {
      start = NextSeparator(line, separator, start) + 1;
    }
  }
  return true;
}

// The walk moves one column at a time and stops as soon as no separator is
// left, so a huge column number costs no more than the line's length.
CsvColumn FindCsvColumn(std::string_view line, std::uint32_t column) {
  CsvWalk walk(line);
  std::size_t start = 0;
  for (std::uint32_t number = 1; number < column; ++number) {
    if (start > line.size()) return {};
    start = walk.ColumnAt(start).next;
  }
  if (start > line.size()) return {.found = true, .start = start, .end = start};
  return {.found = true, .start = start, .end = walk.ColumnAt(start).end};
}

std::size_t CountCsvColumns(std::string_view line) {
  CsvWalk walk(line);
  std::size_t count = 0;
  for (std::size_t start = 0; start < line.size(); start = walk.ColumnAt(start).next) ++count;
  return count;
}

std::string_view CsvColumnText(std::string_view line, std::uint32_t column) {
  const CsvColumn found = FindCsvColumn(line, column);
  if (!found.found || found.start > line.size()) return {};
  return line.substr(found.start, found.end - found.start);
}

std::optional<std::string> ReplaceCsvColumn(std::string_view line, std::uint32_t column,
                                             std::string_view value) {
  const CsvColumn found = FindCsvColumn(line, column);
  if (!found.found) return std::nullopt;
  const char separator = CsvSeparator(line);
  const std::string quoted = QuoteCsvValue(value, separator);
  std::string result;
  result.reserve(line.size() + quoted.size() + 1);
  if (found.start > line.size()) {
    result.append(line).append(1, separator).append(quoted);
    return result;
  }
  result.append(line.substr(0, found.start)).append(quoted).append(line.substr(found.end));
  return result;
}

std::string QuoteCsvValue(std::string_view value, char separator) {
  if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back())
    return std::string(value);
  const char specials[] = {separator, kDoubleQuote, kSingleQuote};
  if (value.find_first_of(std::string_view(specials, sizeof specials)) == kNone)
    return std::string(value);
  const char quote = value.find(kDoubleQuote) != kNone ? kSingleQuote : kDoubleQuote;
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted.append(1, quote).append(value).append(1, quote);
  return quoted;
}

std::string AddQuotes(std::string_view line) {
  const char quote = line.find(kDoubleQuote) != kNone ? kSingleQuote : kDoubleQuote;
  std::string quoted;
  quoted.reserve(line.size() + 2);
  quoted.append(1, quote).append(line).append(1, quote);
  return quoted;
}

std::string AddQuotesDoubling(std::string_view line, char quote) {
  const auto inside = static_cast<std::size_t>(std::count(line.begin(), line.end(), quote));
  std::string quoted;
  quoted.reserve(line.size() + inside + 2);
  quoted += quote;
  for (const char c : line) {
    quoted += c;
    if (c == quote) quoted += c;
  }
  quoted += quote;
  return quoted;
}

std::string StripQuotes(std::string_view line, bool undouble) {
  if (line.size() < 2) return std::string(line);
  char quote = '\0';
  if (line.front() == kDoubleQuote && line.back() == kDoubleQuote) quote = kDoubleQuote;
  else if (line.front() == kSingleQuote && line.back() == kSingleQuote) quote = kSingleQuote;
  else return std::string(line);
  const std::string_view inside = line.substr(1, line.size() - 2);
  if (!undouble) return std::string(inside);
  std::string text;
  text.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    text += inside[i];
    if (inside[i] == quote && i + 1 < inside.size() && inside[i + 1] == quote) ++i;
  }
  return text;
}

std::uint32_t CsvKeyNumber(std::string_view value) {
  const std::size_t digit = value.find_first_of("0123456789");
  if (digit == kNone) return 0;
  return static_cast<std::uint32_t>(frame::ParseLong(value.substr(digit)));
}

std::uint32_t SmallestUnusedKey(std::vector<std::uint32_t> keys) {
  std::sort(keys.begin(), keys.end());
  std::uint32_t candidate = 1;
  for (const std::uint32_t key : keys) {
    if (key == candidate) ++candidate;
    else if (key > candidate) break;
  }
  return candidate;
}

namespace {

// The key of one line's column, when the column has text.
void CollectKey(std::string_view line, std::uint32_t column, std::vector<std::uint32_t>& keys) {
  std::string_view text = CsvColumnText(line, column);
  if (text.empty()) return;
  if (text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back())
    text = text.substr(1, text.size() - 2);
  keys.push_back(CsvKeyNumber(text));
}

}  // namespace

// Lines as the line engine reads them in plain mode: LF or CR LF ends one,
// the last needs no line end, and a line end at the very end adds no line.
CsvKeyScan FindUnusedCsvKey(const std::string& resolved, std::uint32_t column) {
  CsvKeyScan scan;
  ReadableFile file;
  if (!OpenReadable(resolved, file)) return scan;
  scan.opened = true;
  std::vector<std::uint32_t> keys;
  std::string block(kKeyScanBlock, '\0');
  std::string line;
  Position line_start = 0;
  const auto take_line = [&] {
    CollectKey(line, column, keys);
    ++scan.lines;
    scan.last_start = line_start;
    line.clear();
  };
  for (Position at = 0; at < file.size;) {
    const std::size_t got = ReadAt(file, at, block.data(), block.size());
    if (got == 0) break;
    const std::string_view bytes(block.data(), got);
    std::size_t from = 0;
    for (std::size_t lf = bytes.find('\n'); lf != kNone; lf = bytes.find('\n', from)) {
      line.append(bytes.substr(from, lf - from));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      take_line();
      from = lf + 1;
      line_start = at + from;
    }
    line.append(bytes.substr(from));
    at += got;
  }
  if (!line.empty()) take_line();
  scan.key = SmallestUnusedKey(std::move(keys));
  return scan;
}

}  // namespace files
