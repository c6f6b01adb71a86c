// libFuzzer target: the match-info parser over any line. Besides the
// sanitizers' checks: a parsed name lies inside the info, and an info
// written for a name and two offsets parses back to them.
//
// Input: the info line; its bytes also make the round trip's name and
// offsets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "search/infos.h"
#include "search/pattern.h"

namespace {

using fuzz::Check;

bool Inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

std::uint64_t Word(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  if (bytes.size() >= at + sizeof value) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// A name ends early only at a quote that a blank and digits follow.
bool EndsEarly(std::string_view name) {
  for (std::size_t quote = name.find('"'); quote != name.npos; quote = name.find('"', quote + 1))
    if (name.substr(quote + 1, 1) == " ") return true;
  return false;
}

void CheckRoundTrip(std::string_view input) {
  const std::uint64_t start = Word(input, 0), end = Word(input, 8);
  const std::string_view name = input.substr(std::min<std::size_t>(input.size(), 16));
  if (EndsEarly(name)) return;
  const std::string info = search::FormatMatchInfo(name, start, end, name);
  const std::optional<search::MatchInfo> parsed = search::ParseMatchInfo(info);
  Check(parsed && parsed->file == name && parsed->start == start && parsed->end == end);
  Check(search::MatchInfoFileName(info) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view info = fuzz::Bytes(data, size);
  if (const std::optional<search::MatchInfo> parsed = search::ParseMatchInfo(info)) {
    Check(Inside(parsed->file, info));
    Check(search::MatchInfoFileName(info) == parsed->file);
  }
  if (const std::optional<std::string_view> name = search::MatchInfoFileName(info))
    Check(Inside(*name, info));
  const std::int64_t shift = search::ParseOffsetShift(info);
  Check(shift == 0 || info.find_first_of("123456789") != info.npos);
  CheckRoundTrip(info);
  return 0;
}
