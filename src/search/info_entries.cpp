// The REXX entries changestring, filenamefrominfo, startposfrominfo,
// endposfrominfo and stringfrominfo.
#include <string>

#include "frame/entry.h"
#include "frame/variables.h"
#include "platform/text.h"
#include "search/infos.h"

namespace {

constexpr char kNoInfo[] = "-1";

}  // namespace

KORVAN_FUNCTION(changestring, {.min_args = 3,
                               .max_args = 4,
                               .whole = frame::WholeArg(1) | frame::WholeArg(2) |
                                        frame::WholeArg(3)}) {
  frame::SetVar("RESULT.OFFSET", "0");
  std::string offset_name;
  std::int64_t adjustment = 0;
  if (args.given(3)) {
    offset_name = args[3];
    // The name is upper-cased once, so the fetch here and the store at the end use the same
    // variable.
    platform::CharUpper(offset_name);
    std::string value;
    frame::FetchVar(offset_name, value);
    // Text that is no number counts as a shift of 0, so a variable that was never set can be
    // passed for the first change.
    adjustment = search::ParseOffsetShift(value);
  }
  // On failure the shift variable keeps its old value, so the caller can go on with the next info.
  if (!search::ChangeMatchedText({args[0], args[1], args[2], adjustment})) return "1";
  // Only a done replacement shifts what follows it.
  if (args.given(3)) {
    // Lengths are unsigned, so both are made signed first: a shorter replacement must give a
    // negative difference, not a huge one.
    const auto written = static_cast<std::int64_t>(args[2].size());
    const auto searched = static_cast<std::int64_t>(args[1].size());
    frame::SetVar(offset_name, std::to_string(adjustment + written - searched));
  }
  return "0";
}

KORVAN_FUNCTION(filenamefrominfo, {.min_args = 1, .max_args = 1}) {
  const auto name = search::MatchInfoFileName(args[0]);
  // Needs only the closing quote, so it can answer for an info whose offsets cannot be read.
  return name ? std::string(*name) : kNoInfo;
}

KORVAN_FUNCTION(startposfrominfo, {.min_args = 1, .max_args = 1}) {
  const auto info = search::ParseMatchInfo(args[0]);
  return info ? std::to_string(info->start) : kNoInfo;
}

KORVAN_FUNCTION(endposfrominfo, {.min_args = 1, .max_args = 1}) {
  const auto info = search::ParseMatchInfo(args[0]);
  return info ? std::to_string(info->end) : kNoInfo;
}

KORVAN_FUNCTION(stringfrominfo, {.min_args = 1, .max_args = 1}) {
  const auto info = search::ParseMatchInfo(args[0]);
  if (!info) return kNoInfo;
  const auto text = search::CurrentMatchText(*info);
  // An empty string is a valid answer here, for a range that now lies beyond the text; "-1" means
  // there was nothing to read.
  return text ? *text : kNoInfo;
}
