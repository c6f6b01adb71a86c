/*
 * Turns a date in one layout into another by way of numeric fields. Both layouts are walked alike:
 * at each position the first code that matches is handled and its whole width skipped, and
 * anything else is a literal of one character. Reading takes the date's characters at the layout's
 * own positions, so the two must line up from the start. Writing builds its output from the fields
 * alone and may change the year as it goes.
 */
#include "strings/dates.h"

#include <array>
#include <cstdio>
#include <vector>

#include "frame/numbers.h"
#include "platform/text.h"
#include "strings/characters.h"

namespace strings {
namespace {

enum class Field { kYear, kShortYear, kMonthName, kMonth, kDay, kHour, kMinute, kSecond };

struct Code {
  std::string_view text;  // also the width read from the date
  Field field;
};

// In the order they are tried at each position.
constexpr std::array<Code, 8> kCodes = {{
    {"YYYY", Field::kYear},
    {"YY", Field::kShortYear},
    {"MMM", Field::kMonthName},
    {"MM", Field::kMonth},
    {"DD", Field::kDay},
    {"hh", Field::kHour},
    {"mm", Field::kMinute},
    {"ss", Field::kSecond},
}};

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using Characters = std::vector<std::string_view>;

// The code that begins at character `at` of the layout, or none.
const Code* CodeAt(const Characters& layout, std::size_t at) {
  for (const Code& code : kCodes) {
    // Callers keep `at` below the layout's size, so the subtraction cannot wrap. A code too long
    // for the rest is passed over: a final "YY" skips YYYY and matches the next entry.
    if (layout.size() - at < code.text.size()) continue;
    bool matches = true;
    for (std::size_t k = 0; k < code.text.size() && matches; ++k)
      matches = layout[at + k] == code.text.substr(k, 1);
    if (matches) return &code;
  }
  return nullptr;
}

// Both year codes share one field, and so do both month codes, so a later code in the layout
// overwrites what an earlier one read. YY gets no century: "24" reads as the year 24.
std::int32_t& FieldOf(DateFields& fields, Field field) {
  switch (field) {
    case Field::kYear:
    case Field::kShortYear:
      return fields.year;
    case Field::kMonthName:
    case Field::kMonth:
      return fields.month;
    case Field::kDay:
      return fields.day;
    case Field::kHour:
      return fields.hour;
    case Field::kMinute:
      return fields.minute;
    case Field::kSecond:
      break;
  }
  return fields.second;
}

// The month (1 to 12) of an abbreviation in any case, or 0.
std::int32_t MonthOfName(std::string_view name) {
  const std::string upper = platform::AsciiUpper(name);
  for (std::size_t i = 0; i < kMonthNames.size(); ++i)
    if (upper == platform::AsciiUpper(kMonthNames[i])) return static_cast<std::int32_t>(i + 1);
  return 0;
}

// A name that is no month keeps a month read before it: "MM MMM" over "03 xyz" leaves 3.
void ReadField(DateFields& fields, const Code& code, std::string_view text) {
  if (code.field != Field::kMonthName) {
    FieldOf(fields, code.field) = frame::ParseLong(text);
    return;
  }
  if (const std::int32_t month = MonthOfName(text); month != 0) fields.month = month;
}

void AppendNumber(std::string& out, const char* format, std::int32_t value) {
  // Room for any 32-bit value: the longest, -2147483648, takes 11 characters and the terminator.
  // The widths in the formats are minimums, so the year 12345 is written whole.
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, format, value);
  if (length > 0) out.append(digits, static_cast<std::size_t>(length));
}

void WriteField(std::string& out, DateFields& fields, Field field) {
  switch (field) {
    case Field::kYear:
      return AppendNumber(out, "%04d", fields.year);
    case Field::kShortYear:
      // For 1987 this takes off 1900 and leaves 87. The change stays in `fields`, so a YYYY after
      // it in the same layout writes 0087.
      if (fields.year > 99) fields.year -= fields.year / 100 * 100;
      return AppendNumber(out, "%02d", fields.year);
    case Field::kMonthName:
      if (fields.month >= 1 && fields.month <= 12) out += kMonthNames[fields.month - 1];
      return;
    default:
      return AppendNumber(out, "%02d", FieldOf(fields, field));
  }
}

}  // namespace

DateFields ReadDate(std::string_view date, std::string_view layout) {
  const Characters pattern = SplitCharacters(layout);
  const Characters text = SplitCharacters(date);
  DateFields fields;
  for (std::size_t at = 0; at < pattern.size();) {
    const Code* code = CodeAt(pattern, at);
    if (code == nullptr) {
      ++at;
      continue;
    }
    if (at < text.size()) {
      // A date that ends inside the code gives what it has: YYYY at 0 over "19" makes `last`
      // min(4, 2) - 1 = 1. The test above keeps `last` from falling below `at`.
      const std::size_t last = std::min(at + code->text.size(), text.size()) - 1;
      // The characters are views into one string, so they join as a view.
      const std::string_view taken(
          text[at].data(),
          static_cast<std::size_t>(text[last].data() - text[at].data()) + text[last].size());
      ReadField(fields, *code, taken);
    }
    // Moves by the code's full width even when the date was shorter, as positions follow the
    // layout.
    at += code->text.size();
  }
  return fields;
}

std::string WriteDate(DateFields fields, std::string_view layout) {
  const Characters pattern = SplitCharacters(layout);
  std::string out;
  for (std::size_t at = 0; at < pattern.size();) {
    const Code* code = CodeAt(pattern, at);
    if (code == nullptr) {
      out += pattern[at++];
      continue;
    }
    WriteField(out, fields, code->field);
    at += code->text.size();
  }
  return std::string(CutToCharacters(out));
}

std::string ReformatDate(std::string_view date, std::string_view input_layout,
                         std::string_view output_layout) {
  return WriteDate(ReadDate(date, input_layout), output_layout);
}

}  // namespace strings
