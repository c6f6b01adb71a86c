/*
 * Takes match info lines apart and reads the text they point at. Parsing tries the strict form
 * first and falls back to the first-quote rule; the resulting offsets are inclusive and may no
 * longer fit the file, so they are checked against its current size when text is read. Parsed
 * names are views into the caller's info string, which must outlive them.
 */
#include "search/infos.h"

#include <algorithm>
#include <limits>

#include "files/lines.h"
#include "frame/numbers.h"
#include "frame/variables.h"

namespace search {
namespace {

constexpr std::size_t kOffsetDigits = 10;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// At `at`: ten or more digits and ": "; moves `at` behind them.
std::optional<std::uint64_t> OffsetField(std::string_view info, std::size_t& at) {
  const std::size_t begin = at;
  while (at < info.size() && IsDigit(info[at])) ++at;
  // On failure `at` has already moved past the digits, so the caller must start afresh from
  // another quote.
  if (at - begin < kOffsetDigits || info.substr(at, 2) != ": ") return std::nullopt;
  const std::uint64_t value = frame::ParseDigits64(info.substr(begin, at - begin));
  at += 2;
  return value;
}

std::optional<MatchInfo> ParseWellFormed(std::string_view info) {
  // The search starts at 1 because position 0 holds the opening quote. In "a"b" 0000000012:
  // 0000000015: x the quote after a is followed by b and passed over, so the name is a"b with
  // offsets 12 and 15.
  for (std::size_t quote = info.find('"', 1); quote != std::string_view::npos;
       quote = info.find('"', quote + 1)) {
    std::size_t at = quote + 1;
    if (info.substr(at, 1) != " ") continue;
    ++at;
    const std::optional<std::uint64_t> start = OffsetField(info, at);
    if (!start) continue;
    const std::optional<std::uint64_t> end = OffsetField(info, at);
    if (!end) continue;
    return MatchInfo{info.substr(1, quote - 1), *start, *end};
  }
  return std::nullopt;
}

// The ten characters read as a number: blanks first, then digits.
std::uint64_t LooseNumber(std::string_view field) {
  const std::size_t first = field.find_first_not_of(' ');
  return first == std::string_view::npos ? 0 : frame::ParseDigits64(field.substr(first));
}

std::optional<MatchInfo> ParseByFirstQuote(std::string_view info) {
  const std::size_t quote = info.find('"', 1);
  if (quote == std::string_view::npos) return std::nullopt;
  const std::size_t separator = info.find(": ", quote);
  if (separator == std::string_view::npos) return std::nullopt;
  // Clamped to 0 so that the subtraction cannot wrap when the separator stands fewer than ten
  // characters in.
  const std::size_t start_at = separator >= kOffsetDigits ? separator - kOffsetDigits : 0;
  return MatchInfo{info.substr(1, quote - 1),
                   LooseNumber(info.substr(start_at, separator - start_at)),
                   LooseNumber(info.substr(separator + 2, kOffsetDigits))};
}

std::string RangeOf(std::string_view text, std::uint64_t start, std::uint64_t end) {
  // An empty text leaves here too, before size() - 1 could wrap. For 10 bytes, a range of 8 to 20
  // is cut to 8 to 9 and gives 2 bytes.
  if (start >= text.size() || end < start) return "";
  const std::uint64_t last = std::min<std::uint64_t>(end, text.size() - 1);
  return std::string(text.substr(start, last - start + 1));
}

}  // namespace

std::optional<MatchInfo> ParseMatchInfo(std::string_view info) {
  // The strict form must go first: the fallback would cut a name that holds quotes at its first
  // one.
  if (std::optional<MatchInfo> parsed = ParseWellFormed(info)) return parsed;
  return ParseByFirstQuote(info);
}

std::optional<std::string_view> MatchInfoFileName(std::string_view info) {
  if (const std::optional<MatchInfo> parsed = ParseMatchInfo(info)) return parsed->file;
  const std::size_t quote = info.find('"', 1);
  if (quote == std::string_view::npos) return std::nullopt;
  return info.substr(1, quote - 1);
}

std::optional<std::string> CurrentMatchText(const MatchInfo& info) {
  const std::string name(info.file);
  files::ReadableFile file;
  if (files::OpenReadable(name, file)) {
    if (info.start >= file.size || info.end < info.start) return std::string();
    const std::uint64_t last = std::min<std::uint64_t>(info.end, file.size - 1);
    std::string text(last - info.start + 1, '\0');
    // Cut to what was really read, so no NUL filler is returned if the read comes up short.
    text.resize(files::ReadAt(file, info.start, text.data(), text.size()));
    return text;
  }
  // The name is tried as a variable only when no file could be opened; a bad range in a readable
  // file gives "" above.
  std::optional<std::string> value;
  if (frame::FetchVarAlloc(name, value) != 0 || !value) return std::nullopt;
  return RangeOf(*value, info.start, info.end);
}

std::int64_t ParseOffsetShift(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  if (first == std::string_view::npos) return 0;
  text = text.substr(first, last - first + 1);
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  // The empty check catches a lone sign, which all_of would accept. A blank between sign and
  // digits also gives 0.
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return 0;
  const std::uint64_t magnitude = frame::ParseDigits64(text);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The limit is tested before negating, since a magnitude above kMax does not fit the signed
    // type.
    return magnitude > kMax ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(std::min(magnitude, kMax));
}

}  // namespace search
