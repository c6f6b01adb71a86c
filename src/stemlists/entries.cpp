// REXX entries of the stem utilities.
#include "frame/entry.h"
#include "platform/text.h"
#include "stemlists/utilities.h"

KORVAN_FUNCTION(getstemtails, {.min_args = 2, .max_args = 2}) {
  stemlists::GetStemTails(platform::AsciiUpper(args[0]), platform::AsciiUpper(args[1]));
  return "0";
}

KORVAN_FUNCTION(reducestemvariable, {.min_args = 1, .max_args = 1}) {
  stemlists::ReduceStemVariable(platform::AsciiUpper(args[0]));
  return "0";
}
