// REXX entry of date reformatting. The arguments are taken whole and cut at
// 1023 characters, not bytes, so the layout and the date keep aligning
// character by character to the end.
#include "frame/entry.h"
#include "strings/characters.h"
#include "strings/dates.h"

KORVAN_FUNCTION(reformatdatestring,
                {.min_args = 3,
                 .max_args = 3,
                 .whole = frame::WholeArg(1) | frame::WholeArg(2) | frame::WholeArg(3)}) {
  return strings::ReformatDate(strings::CutToCharacters(args[0]), strings::CutToCharacters(args[1]),
                               strings::CutToCharacters(args[2]));
}
