#pragma once
// Date reformatting: a date and time read with one layout and written with
// another. A layout is field codes and literal characters; the codes are
// case-sensitive, date codes upper case and time codes lower case:
//   YYYY year (4), YY year (2), MMM month abbreviation (3), MM month (2),
//   DD day (2), hh hour (2), mm minute (2), ss second (2).
// At each position the codes are tried in that order, so the longer of YYYY
// and YY, and of MMM and MM, wins. Layouts and dates are walked by
// characters (strings/characters.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace strings {

struct DateFields {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads the date with the layout: a code at layout position i takes its
// width of characters from position i of the date (fewer where the date
// ends; none from a position at or past its end, which leaves the field as
// it was). Numbers as the decimal conversion reads them; an abbreviation
// that is no month leaves the month. Literal characters are skipped,
// whatever the date holds there. Fields start at 0; none is range-checked.
DateFields ReadDate(std::string_view date, std::string_view layout);

// Writes the fields with the layout. YY writes the year's last two digits
// and, once it has cut a year above 99, the cut year stands for the rest of
// the output. MMM writes nothing for a month outside 1 to 12. Other
// characters are copied. The result is cut at 1023 characters.
std::string WriteDate(DateFields fields, std::string_view layout);

std::string ReformatDate(std::string_view date, std::string_view input_layout,
                         std::string_view output_layout);

}  // namespace strings
