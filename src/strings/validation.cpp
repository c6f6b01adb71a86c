/*
 * Tests and filters text by sets of characters, and checks it against a format type with optional
 * limits. A format check carries its limits, ignore flag and result in one run. For types that
 * restrict characters, a foreign character ends the check before any limit is looked at. Otherwise
 * the text is measured, the ignore flag is dropped if the lower limits are now reached, and only
 * then are the limits tested. The first failure recorded is the one reported, so the order of the
 * tests decides the message.
 */
#include "strings/validation.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <limits>
#include <vector>

#include "platform/text.h"
#include "strings/characters.h"

namespace strings {
namespace {

// The characters of a set: single bytes in a bit set, UTF-8 sequences in a
// sorted list, so each lookup is cheap for sets of any size.
class CharacterSet {
 public:
  // Multi-byte members are kept as views into `set`, so its text must outlive this object.
  explicit CharacterSet(std::string_view set) {
    for (const std::string_view c : SplitCharacters(set)) {
      if (c.size() == 1)
        bytes_.set(static_cast<unsigned char>(c[0]));
      else
        sequences_.push_back(c);
    }
    // Contains uses a binary search, which needs this order; duplicates do no harm.
    std::sort(sequences_.begin(), sequences_.end());
  }
  bool Contains(std::string_view c) const {
    if (c.size() == 1) return bytes_.test(static_cast<unsigned char>(c[0]));
    return std::binary_search(sequences_.begin(), sequences_.end(), c);
  }

 private:
  std::bitset<256> bytes_;
  std::vector<std::string_view> sequences_;
};

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDecimalChar(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.'; }
bool IsAlphanumeric(char c) { return IsDigit(c) || IsLetter(c); }

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// For a number out of range for a double (`exponent` with its "e"): true
// when it is too large (its first significant digit lies above the units
// once the exponent is applied), false when it is too small.
bool BeyondLargest(std::string_view mantissa, std::string_view exponent) {
  // Without a point, it is taken to stand just after the last digit.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  // Places counted from the point: 3 for "123", 0 for "0.5", -1 for "0.05". So 1e400 gives 1 +
  // 400, above 0 and too large, while 1e-400 gives 1 - 400, too small.
  const long position =
      first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
  long power = 0;
  const bool negative = exponent.size() > 1 && exponent[1] == '-';
  for (const char c : exponent)
    if (IsDigit(c)) power = std::min(power * 10 + (c - '0'), 1L << 20);
  return position + (negative ? -power : power) > 0;
}

// The length of the exponent ("e", a sign, digits) at `at`, 0 when none.
std::size_t ExponentLength(std::string_view text, std::size_t at) {
  if (at >= text.size() || (text[at] != 'e' && text[at] != 'E')) return 0;
  std::size_t digits = at + 1;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
  const std::size_t end = SkipDigits(text, digits);
  // Without digits there is no exponent: in "12e+" the number ends before the "e".
  return end > digits ? end - at : 0;
}

// ---- Format checks ----------------------------------------------------------

// The characters kept by a type's walk; any other makes the text invalid.
using KeepsCharacter = bool (*)(char);

// Kept characters are single bytes, so a byte walk drops every byte of a
// multi-byte character, as it drops the character.
bool KeepCharacters(std::string_view text, KeepsCharacter keeps, std::string& kept) {
  // The walk goes on past a foreign character so that `kept` holds all the good ones: digits of
  // "12a3" give "123" and false.
  bool all_kept = true;
  for (const char c : text) {
    if (keeps(c))
      kept += c;
    else
      all_kept = false;
  }
  return all_kept;
}

struct CheckRun {
  const FormatLimits& limits;
  bool ignore;
  FormatCheck out;

  // Only the first failure is kept; later ones change nothing.
  void Fail(Message message) {
    if (!out.valid) return;
    out.valid = false;
    out.failure = message;
  }
  // The flag was passed in by value, so the result tells the caller that the suspension is over.
  void EndIgnore() {
    ignore = false;
    out.ignore_ended = true;
  }
};

// Compared as signed 64-bit: as an unsigned size, a negative limit would turn huge and never be
// reached, while here any length reaches it.
bool AtLeast(std::size_t length, std::int32_t limit) {
  return static_cast<std::int64_t>(length) >= limit;
}

// The lower limits of length and number, as they end the suspension.
bool LowerLimitsReached(const FormatLimits& limits, std::size_t length, float value) {
  const bool number_reached = limits.min_number && value >= *limits.min_number;
  if (limits.min_length)
    return AtLeast(length, *limits.min_length) && (!limits.min_number || number_reached);
  return number_reached;
}

// Joins its two limits as LowerLimitsReached does, and going past a limit counts as reaching it.
// With 2 places before and 2 after, "123.45" ends the suspension and then fails the exact test for
// places before.
bool PlacesReached(const FormatLimits& limits, std::size_t before, std::size_t after) {
  const bool after_reached = limits.places_after && AtLeast(after, *limits.places_after);
  if (limits.places_before)
    return AtLeast(before, *limits.places_before) && (!limits.places_after || after_reached);
  return after_reached;
}

// The ignore flag suspends only the minimum; a text that is too long fails even while it is set.
void CheckLengths(CheckRun& run, std::size_t length) {
  const FormatLimits& limits = run.limits;
  if (limits.min_length && !run.ignore && !AtLeast(length, *limits.min_length))
    run.Fail(Message::kMinLength);
  if (limits.max_length && static_cast<std::int64_t>(length) > *limits.max_length)
    run.Fail(Message::kMaxLength);
}

// As with lengths, only the minimum can be suspended. A number too large for a float reads as
// infinity and so exceeds any finite maximum.
void CheckNumbers(CheckRun& run, float value) {
  const FormatLimits& limits = run.limits;
  if (limits.min_number && !run.ignore && value < *limits.min_number) run.Fail(Message::kMinNumber);
  if (limits.max_number && value > *limits.max_number) run.Fail(Message::kMaxNumber);
}

void CheckInteger(CheckRun& run, std::string_view text) {
  if (!KeepCharacters(text, IsDigit, run.out.new_string)) return run.Fail(Message::kBadInteger);
  // Only digits remain: read as a real, the value is the integer as it
  // compares with the single-precision limits, at any size.
  const float value = ReadReal(text);
  const std::size_t length = text.size();
  // Must come before the limit checks, so that the text that ends the suspension is held to the
  // lower limits in the same call.
  if (run.ignore && LowerLimitsReached(run.limits, length, value)) run.EndIgnore();
  CheckLengths(run, length);
  CheckNumbers(run, value);
}

void CheckDecimal(CheckRun& run, std::string_view text) {
  if (!KeepCharacters(text, IsDecimalChar, run.out.new_string))
    return run.Fail(Message::kBadDecimal);
  const float value = ReadReal(text);
  const std::size_t length = text.size();
  const std::size_t point = text.find('.');
  // Places are counted in characters, so a sign is among those before the point: "-12.50" has 3
  // before and 2 after. Without a point the whole text stands before it.
  const std::size_t before = point == std::string_view::npos ? length : point;
  const std::size_t after = point == std::string_view::npos ? 0 : length - point - 1;
  // Either group is enough: reaching the places ends the suspension even when the length is still
  // short, and the minimum length then applies.
  if (run.ignore &&
      (LowerLimitsReached(run.limits, length, value) || PlacesReached(run.limits, before, after)))
    run.EndIgnore();
  CheckLengths(run, length);
  CheckNumbers(run, value);
  const FormatLimits& limits = run.limits;
  // Places must match exactly, neither fewer nor more, and both tests are skipped while the
  // suspension lasts.
  if (limits.places_before && !run.ignore &&
      static_cast<std::int64_t>(before) != *limits.places_before)
    run.Fail(Message::kPlacesBefore);
  if (limits.places_after && !run.ignore &&
      static_cast<std::int64_t>(after) != *limits.places_after)
    run.Fail(Message::kPlacesAfter);
}

// ALPHANUMERIC, ALPHA and ANYCHARS: length limits only.
void CheckLengthOnly(CheckRun& run, std::size_t length) {
  // Without a minimum length nothing ends the suspension here.
  if (run.ignore && run.limits.min_length && AtLeast(length, *run.limits.min_length))
    run.EndIgnore();
  CheckLengths(run, length);
}

void CheckLetters(CheckRun& run, std::string_view text, KeepsCharacter keeps, Message bad) {
  if (!KeepCharacters(text, keeps, run.out.new_string)) return run.Fail(bad);
  // All characters are now known to be single bytes, so the byte size is the character count.
  CheckLengthOnly(run, text.size());
}

}  // namespace

bool ValidateStringChars(std::string_view text, std::string_view set, bool every_in_set) {
  const CharacterSet characters(set);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = CharacterSize(text, at);
    // One comparison serves both modes: with `every_in_set` the first character outside the set
    // fails, without it the first one inside does. An empty text passes either way.
    if (characters.Contains(text.substr(at, size)) != every_in_set) return false;
    at += size;
  }
  return true;
}

std::string RemoveStringChars(std::string_view text, std::string_view set, bool remove_in_set) {
  const CharacterSet characters(set);
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view c = text.substr(at, CharacterSize(text, at));
    // When `remove_in_set` is true the set's characters are dropped; when false, only they are
    // kept.
    if (characters.Contains(c) != remove_in_set) kept += c;
    at += c.size();
  }
  return kept;
}

FormatType ParseFormatType(std::string_view type) {
  const std::string upper = platform::AsciiUpper(type);
  if (upper == "INTEGER") return FormatType::kInteger;
  if (upper == "DECIMAL") return FormatType::kDecimal;
  if (upper == "ALPHANUMERIC") return FormatType::kAlphanumeric;
  if (upper == "ALPHA") return FormatType::kAlpha;
  if (upper == "ANYCHARS") return FormatType::kAnyChars;
  if (upper == "SETMESSAGE") return FormatType::kSetMessage;
  return FormatType::kOther;
}

FormatCheck CheckStringFormat(std::string_view text, FormatType type, const FormatLimits& limits,
                              bool ignore) {
  CheckRun run{limits, ignore, {}};
  switch (type) {
    case FormatType::kInteger:
      CheckInteger(run, text);
      break;
    case FormatType::kDecimal:
      CheckDecimal(run, text);
      break;
    case FormatType::kAlphanumeric:
      CheckLetters(run, text, IsAlphanumeric, Message::kBadAlphanumeric);
      break;
    case FormatType::kAlpha:
      CheckLetters(run, text, IsLetter, Message::kBadAlpha);
      break;
    case FormatType::kAnyChars:
      run.out.new_string = std::string(text);
      // Any character may appear here, so the length is counted in characters: a two-byte letter
      // counts as 1.
      CheckLengthOnly(run, CountCharacters(text));
      break;
    // Neither type checks anything; the result goes back as it was initialized.
    case FormatType::kSetMessage:
    case FormatType::kOther:
      break;
  }
  return run.out;
}

// Reads the number at the front, after blanks and one sign, and ignores what follows it: "
// -1.5e2xy" gives -150. Text without a digit there, such as "abc" or ".", gives 0.
float ReadReal(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  // The sign is taken off here because from_chars accepts no leading plus; it is put back at the
  // end.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t start = at;
  std::size_t end = SkipDigits(text, start);
  bool digits = end > start;
  if (end < text.size() && text[end] == '.') {
    const std::size_t fraction_end = SkipDigits(text, end + 1);
    digits = digits || fraction_end > end + 1;
    end = fraction_end;
  }
  if (!digits) return 0.0f;
  const std::size_t mantissa_end = end;
  end += ExponentLength(text, end);
  const std::string_view number = text.substr(start, end - start);
  double value = 0.0;
  const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports too large and too small with the same error and leaves `value` untouched,
  // so the digits themselves must tell which it was.
  if (error == std::errc::result_out_of_range) {
    const bool too_large = BeyondLargest(text.substr(start, mantissa_end - start),
                                         text.substr(mantissa_end, end - mantissa_end));
    value = too_large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  // What rounds beyond the largest float is infinity, said outright rather
  // than left to a conversion out of range.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  // The bound lies halfway between the largest float, 0x1.fffffep127, and 2^128. A tie there
  // rounds up, hence >= and not >. The sign is still set aside, so one bound is enough.
  const float single = value >= kRoundsToInfinity ? std::numeric_limits<float>::infinity()
                                                  : static_cast<float>(value);
  return negative ? -single : single;
}

}  // namespace strings
