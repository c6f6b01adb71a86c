// libFuzzer target: the CSV column walk over any row. Besides the
// sanitizers' checks: columns lie inside the row in order, a plain value put
// into a column of a well-formed row reads back, quoting round-trips, and a
// key scan answers a number no column holds.
//
// Input: one byte choosing the column (the last few values stand for huge
// numbers), then the row, a line feed, and the replacement value.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/csv.h"
#include "fuzz_input.h"

namespace {

using fuzz::Check;

constexpr std::uint32_t kColumnsWalked = 64;
constexpr std::array<std::uint32_t, 4> kHugeColumns = {0x7fffffff, 0x80000000, 0xfffffffe,
                                                       0xffffffff};

std::uint32_t ColumnOf(std::uint8_t choice) {
  if (choice >= 256 - kHugeColumns.size()) return kHugeColumns[choice - (256 - kHugeColumns.size())];
  return choice;
}

// Every column up to one past the last: in order, inside the row.
void CheckColumns(std::string_view row) {
  const std::size_t count = files::CountCsvColumns(row);
  std::size_t previous_end = 0;
  for (std::uint32_t column = 1; column <= std::min<std::size_t>(count, kColumnsWalked); ++column) {
    const files::CsvColumn found = files::FindCsvColumn(row, column);
    Check(found.found && found.start < row.size() && found.start <= found.end &&
          found.end <= row.size());
    Check(column == 1 || found.start > previous_end);
    previous_end = found.end;
  }
  const files::CsvColumn first = files::FindCsvColumn(row, 1);
  const files::CsvColumn zero = files::FindCsvColumn(row, 0);
  Check(first.start == zero.start && first.end == zero.end);
}

bool IsPlain(std::string_view value) {
  return value.find_first_of(std::string_view("\"',\t", 4)) == value.npos;
}

void CheckReplacement(std::string_view row, std::uint32_t column, std::string_view value) {
  const files::CsvColumn found = files::FindCsvColumn(row, column);
  const std::optional<std::string> replaced = files::ReplaceCsvColumn(row, column, value);
  Check(replaced.has_value() == found.found);
  if (!replaced) return;
  Check(files::CsvColumnText(*replaced, column).size() <= replaced->size());
  const char separator = files::CsvSeparator(row);
  if (!IsPlain(value) || files::CsvSeparator(*replaced) != separator ||
      !files::IsWellFormedCsvRow(row, separator) ||
      !files::IsWellFormedCsvRow(*replaced, separator))
    return;
  Check(files::CsvColumnText(*replaced, column) == value);
}

void CheckQuoting(std::string_view row) {
  for (const char quote : {files::kDoubleQuote, files::kSingleQuote})
    Check(files::StripQuotes(files::AddQuotesDoubling(row, quote), true) == row);
  Check(files::StripQuotes(files::AddQuotes(row), false) == row);
}

void CheckKeys(std::string_view row) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t column = 1; column <= kColumnsWalked; ++column) {
    const std::string_view text = files::CsvColumnText(row, column);
    if (text.empty()) break;
    keys.push_back(files::CsvKeyNumber(text));
    Check(keys.back() <= 0x7fffffff);
  }
  const std::uint32_t unused = files::SmallestUnusedKey(keys);
  Check(unused >= 1 && std::find(keys.begin(), keys.end(), unused) == keys.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t column = ColumnOf(data[0]);
  const std::vector<std::string_view> fields = fuzz::Fields(fuzz::Bytes(data + 1, size - 1), '\n', 2);
  const std::string_view row = fields[0], value = fields[1];
  CheckColumns(row);
  // A huge column number costs no more than the row: the run's time-out
  // catches a walk that is not linear.
  const files::CsvColumn far = files::FindCsvColumn(row, column);
  Check(!far.found || far.start <= row.size() + 1);
  CheckReplacement(row, column, value);
  CheckQuoting(row);
  CheckKeys(row);
  return 0;
}
