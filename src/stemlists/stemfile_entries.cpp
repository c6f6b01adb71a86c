// REXX entries of the stem files: one stem to and from stem-list file text.
#include "files/names.h"
#include "frame/entry.h"
#include "frame/variables.h"
#include "platform/text.h"
#include "stemlists/arguments.h"
#include "stemlists/filetext.h"
#include "stemlists/items.h"
#include "stemlists/listfile.h"
#include "stemlists/record.h"

// Writes the header line even when the stem gives no record. Otherwise the record is parsed back
// to get at its pairs, and the tails go out as full names: stem A with tail 1 becomes A.1. The
// answer is 0 when the text was written and 1 when it was not.
KORVAN_FUNCTION(stemvartofile, {.min_args = 2, .max_args = 4}) {
  std::string file = args[0];
  const bool append = files::SplitAppendMarker(file);
  const std::string stem = platform::AsciiUpper(args[1]);
  stemlists::ItemCriteria criteria;
  stemlists::TakeIdOrTarget(args, 2, criteria);
  const std::string resolved = files::WritingName(file);
  const std::optional<std::string> record = stemlists::CollectStemItem(stem, criteria.target);
  std::string text = stemlists::HeaderLine(stem, criteria.id, criteria.target);
  if (const auto item = record ? stemlists::ParseRecord(*record) : std::nullopt) {
    for (const auto& [tail, value] : item->variables)
      text += stemlists::VariableLine(stem + "." + std::string(tail), value);
  }
  return stemlists::WriteStemFileText(resolved, append, text) ? "0" : "1";
}

// The answer is 0 whether or not the file held the stem; a caller learns the outcome from the
// RESULT variables.
KORVAN_FUNCTION(stemvarfromfile, {.min_args = 2, .max_args = 2}) {
  const std::string resolved =
      files::ResolveFileName(args[0], files::ResolveMode::kExisting, files::Search::kAlsoPath);
  stemlists::ReadStemFromFile(resolved, platform::AsciiUpper(args[1]));
  return "0";
}
