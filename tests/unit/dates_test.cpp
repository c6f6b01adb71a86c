// Date reformatting as a table, and layouts and dates of any content: codes
// cut short at either end, dates shorter than their layouts, bytes that are
// not UTF-8. The sanitizer build shows any read past a buffer.
#include "strings/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(ReformatDate, Table) {
  struct Case {
    std::string date, input, output, expected;
  };
  const std::string e_acute = "\xC3\xA9";
  const std::vector<Case> cases = {
      {"2003-12-25", "YYYY-MM-DD", "DD/MM/YY", "25/12/03"},
      {"25 DEC 2003", "DD MMM YYYY", "YYYY-MM-DD", "2003-12-25"},
      {"25 dec 2003", "DD MMM YYYY", "YYYY-MM-DD", "2003-12-25"},
      {"25 dEc 2003", "DD MMM YYYY", "DD MMM", "25 Dec"},
      {"03/12/25", "YY/MM/DD", "YYYY", "0003"},
      {"2003", "YYYY", "YY-YYYY", "03-0003"},
      {"2003", "YYYY", "YYYY-YY-YYYY", "2003-03-0003"},
      {"1999", "YYYY", "YY YY", "99 99"},
      {"14:05:09", "hh:mm:ss", "hhmm", "1405"},
      {"2003-12-25 14:05:09", "YYYY-MM-DD hh:mm:ss", "HH:MM:SS", "HH:12:SS"},
      {"25 XYZ 2003", "DD MMM YYYY", "[MMM] MM", "[] 00"},
      {"", "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss", "0000-00-00 00:00:00"},
      {"2003-12-25", "YYYY-MM-DD", "", ""},
      {"2003-12-25", "", "DD.MM.YYYY", "00.00.0000"},
      // Later codes of a field overwrite it; a failed abbreviation keeps it.
      {"05 Feb XYZ", "MM MMM MMM", "MM", "02"},
      {"2003 1999", "YYYY YYYY", "YYYY", "1999"},
      // Literals skip a position of the date whatever it holds there.
      {"2003x12y25", "YYYY-MM-DD", "MM", "12"},
      // The longer code first: MMMM is MMM then M.
      {"DECX", "MMMM", "MMMM", "DecM"},
      {"2003", "YYYYY", "YYYYY", "2003Y"},
      // Blanks, signs and non-digits as the decimal conversion reads them.
      {" 7-12", "DD-MM", "DD MM", "07 12"},
      {"-5", "DD", "DD", "-5"},
      {"-999", "YYYY", "YYYY YY", "-999 -999"},
      {"ab", "DD", "DD", "00"},
      {"1a", "DD", "DD", "01"},
      // A code that starts inside the date but runs past its end reads what is there.
      {"20", "YYYY", "YYYY", "0020"},
      // A code that starts at or past the end reads nothing.
      {"12", "MMDD", "MMDD", "1200"},
      {"12", "MM  DD", "DD", "00"},
      // Layout codes of the other case are literals.
      {"2003", "yyyy", "yyyy", "yyyy"},
      // UTF-8 characters are one position each, in the layout and the date.
      {e_acute + " 25", e_acute + " DD", "DD" + e_acute, "25" + e_acute},
      {e_acute + e_acute + "2003", "xxYYYY", "YYYY", "2003"},
      {"x2003", e_acute + "YYYY", "YYYY", "2003"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings::ReformatDate(c.date, c.input, c.output), c.expected)
        << "date \"" << c.date << "\" from \"" << c.input << "\" to \"" << c.output << "\"";
  }
}

TEST(ReformatDate, FieldsAreNotRangeChecked) {
  const strings::DateFields fields = strings::ReadDate("99/45/77 88:99:99", "DD/MM/YY hh:mm:ss");
  EXPECT_EQ(fields.day, 99);
  EXPECT_EQ(fields.month, 45);
  EXPECT_EQ(fields.year, 77);
  EXPECT_EQ(fields.second, 99);
  EXPECT_EQ(strings::WriteDate(fields, "MMM|MM"), "|45");
}

TEST(ReformatDate, ResultIsCutAt1023Characters) {
  const std::string long_layout(1500, '-');
  EXPECT_EQ(strings::WriteDate({}, long_layout).size(), 1023u);
  std::string accents;
  for (int i = 0; i < 1100; ++i) accents += "\xC3\xA9";
  const std::string cut = strings::WriteDate({}, accents);
  EXPECT_EQ(cut.size(), 1023u * 2);
  EXPECT_EQ(cut, accents.substr(0, 1023 * 2));
}

// Layouts and dates drawn from code letters, digits, blanks and stray bytes
// of UTF-8 sequences: every call answers, and nothing reads past a buffer.
TEST(ReformatDate, AnyContentStaysInsideItsBuffers) {
  const std::string alphabet = "YMDhms-: 09abc\xC3\xA9\xE2\x82\xAC\xFF";
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 12);
  auto draw = [&] {
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string date = draw(), input = draw(), output = draw();
    const std::string result = strings::ReformatDate(date, input, output);
    EXPECT_LE(result.size(), output.size() + 16) << "layout " << output;
  }
}

}  // namespace
