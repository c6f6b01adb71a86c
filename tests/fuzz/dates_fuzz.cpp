// libFuzzer target: date layouts. Any date read with any layout and written
// with another stays within the result limit; and fields written with a
// layout of fixed-width codes read back the same with that layout.
//
// Input: the date, the input layout and the output layout, separated by NUL
// bytes. The output layout's bytes also choose the codes of the round trip.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "strings/characters.h"
#include "strings/dates.h"

namespace {

using fuzz::Check;

constexpr std::array<std::string_view, 7> kFixedCodes = {"YYYY", "MMM", "MM", "DD",
                                                          "hh",   "mm",  "ss"};

// A layout of codes and literal characters that begin no code. Codes next to
// each other may read as others ("MM" "MM" as "MMM" "M"); the round trip
// holds for the layout as it reads.
std::string RoundTripLayout(std::string_view choices) {
  std::string layout;
  for (const char c : choices) {
    const auto choice = static_cast<unsigned char>(c);
    if (choice % 9 < kFixedCodes.size()) {
      layout += kFixedCodes[choice % 9];
    } else if (std::string_view("YMDhms").find(c) == std::string_view::npos) {
      layout += c;
    }
  }
  return layout;
}

// Fields each written in exactly its code's width.
strings::DateFields InRange(strings::DateFields read, bool month_name) {
  const auto wrap = [](std::int32_t value, std::uint32_t span) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) % span);
  };
  return {wrap(read.year, 10000), month_name ? 1 + wrap(read.month, 12) : wrap(read.month, 100),
          wrap(read.day, 100),    wrap(read.hour, 100),
          wrap(read.minute, 100), wrap(read.second, 100)};
}

void CheckRoundTrip(strings::DateFields fields, std::string_view choices) {
  const std::string layout = RoundTripLayout(choices);
  if (strings::CountCharacters(layout) > strings::kCharacterLimit) return;
  // MMM writes nothing for a month outside 1 to 12.
  fields = InRange(fields, layout.find("MMM") != layout.npos);
  const std::string written = strings::WriteDate(fields, layout);
  if (strings::CountCharacters(written) >= strings::kCharacterLimit) return;
  const strings::DateFields read = strings::ReadDate(written, layout);
  const auto has = [&](std::string_view code) { return layout.find(code) != layout.npos; };
  Check(!has("YYYY") || read.year == fields.year);
  Check(!has("MM") || read.month == fields.month);
  Check(!has("DD") || read.day == fields.day);
  Check(!has("hh") || read.hour == fields.hour);
  Check(!has("mm") || read.minute == fields.minute);
  Check(!has("ss") || read.second == fields.second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> fields = fuzz::Fields(fuzz::Bytes(data, size), '\0', 3);
  const std::string_view date = fields[0], input_layout = fields[1], output_layout = fields[2];
  const strings::DateFields read = strings::ReadDate(date, input_layout);
  const std::string result = strings::WriteDate(read, output_layout);
  Check(strings::CountCharacters(result) <= strings::kCharacterLimit);
  Check(result == strings::ReformatDate(date, input_layout, output_layout));
  CheckRoundTrip(read, output_layout);
  return 0;
}
