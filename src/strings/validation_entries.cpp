// REXX entries of the string validation functions. The string and set
// arguments are taken whole and cut at 1023 characters, not bytes, so a cut
// never leaves half a UTF-8 character to fail the check.
#include <cstdint>
#include <optional>
#include <string>

#include "frame/entry.h"
#include "frame/numbers.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/beep.h"
#include "platform/text.h"
#include "strings/characters.h"
#include "strings/messages.h"
#include "strings/validation.h"

namespace {

constexpr unsigned kTextAndSet = frame::WholeArg(1) | frame::WholeArg(2);
// The value of IGNOREUNTILVALID that suspends the lower-limit checks.
constexpr std::string_view kIgnoreOn = "YES";

std::string Fetch(const std::string& stem, std::string_view tail) {
  std::string value;
  frame::FetchVar(frame::StemTailName(stem, tail), value);
  return value;
}

std::optional<std::int32_t> FetchInteger(const std::string& stem, std::string_view tail) {
  const std::string value = Fetch(stem, tail);
  if (value.empty()) return std::nullopt;
  return frame::ParseLong(value);
}

std::optional<float> FetchReal(const std::string& stem, std::string_view tail) {
  const std::string value = Fetch(stem, tail);
  if (value.empty()) return std::nullopt;
  return strings::ReadReal(value);
}

strings::FormatLimits FetchLimits(const std::string& stem) {
  strings::FormatLimits limits;
  limits.min_length = FetchInteger(stem, "MIN");
  limits.max_length = FetchInteger(stem, "MAX");
  limits.min_number = FetchReal(stem, "MINNUMBER");
  limits.max_number = FetchReal(stem, "MAXNUMBER");
  limits.places_before = FetchInteger(stem, "DECPLACEBEFORE");
  limits.places_after = FetchInteger(stem, "DECPLACEAFTER");
  return limits;
}

// Each non-empty message variable replaces its text, whole.
void SetMessages(const std::string& stem) {
  for (std::size_t i = 0; i < strings::kMessageCount; ++i) {
    const auto message = static_cast<strings::Message>(i);
    std::optional<std::string> text;
    frame::FetchVarAlloc(frame::StemTailName(stem, strings::SetMessageTail(message)), text);
    if (text && !text->empty()) strings::SetMessageText(message, std::move(*text));
  }
}

// The beep of an invalid string. A negative duration is no tone at all (as
// an unsigned duration it would last for weeks); a negative frequency lies
// outside every tone's range.
void BeepFor(const frame::Args& args) {
  const std::int32_t duration = frame::ParseLong(args[3]);
  if (duration < 0) return;
  platform::Beep(static_cast<std::uint32_t>(frame::ParseLong(args[2])),
                 static_cast<std::uint32_t>(duration));
}

}  // namespace

KORVAN_FUNCTION(validatestringchars, {.min_args = 3, .max_args = 3, .whole = kTextAndSet}) {
  const bool valid =
      strings::ValidateStringChars(strings::CutToCharacters(args[0]),
                                   strings::CutToCharacters(args[1]), args[2] == strings::kSetMode);
  return valid ? "1" : "0";
}

KORVAN_FUNCTION(removestringchars, {.min_args = 3, .max_args = 3, .whole = kTextAndSet}) {
  return strings::RemoveStringChars(strings::CutToCharacters(args[0]),
                                    strings::CutToCharacters(args[1]),
                                    args[2] == strings::kSetMode);
}

// Two arguments, or four with the beep's frequency and duration.
KORVAN_FUNCTION(validatestringformat, {.min_args = 2, .max_args = 4, .whole = frame::WholeArg(1)}) {
  if (args.count() == 3) return frame::Reply::Incorrect();
  const std::string_view text = strings::CutToCharacters(args[0]);
  const std::string stem = platform::AsciiUpper(args[1]);
  const std::string ignore_name = frame::StemTailName(stem, "IGNOREUNTILVALID");
  bool ignore = false;
  if (text.empty()) {
    ignore = true;
    frame::SetVar(ignore_name, kIgnoreOn);
  }
  if (platform::AsciiUpper(Fetch(stem, "IGNOREUNTILVALID")) == kIgnoreOn) ignore = true;
  const std::string error_name = frame::StemTailName(stem, "ERRMESSAGE");
  frame::SetVar(error_name, "");

  const strings::FormatLimits limits = FetchLimits(stem);
  const strings::FormatType type = strings::ParseFormatType(Fetch(stem, "TYPE"));
  if (type == strings::FormatType::kSetMessage) SetMessages(stem);
  const strings::FormatCheck check = strings::CheckStringFormat(text, type, limits, ignore);
  if (check.ignore_ended) frame::SetVar(ignore_name, "");
  if (check.failure) frame::SetVar(error_name, strings::MessageText(*check.failure));
  frame::SetVar(frame::StemTailName(stem, "NEWSTRING"), check.new_string);

  if (!check.valid && args.count() == 4) BeepFor(args);
  return check.valid ? "1" : "0";
}
