// REXX entries of the stem utilities and the saved local stems.
#include "files/names.h"
#include "frame/entry.h"
#include "platform/files.h"
#include "platform/text.h"
#include "stemlists/filetext.h"
#include "stemlists/savedstems.h"
#include "stemlists/utilities.h"

KORVAN_FUNCTION(getstemtails, {.min_args = 2, .max_args = 2}) {
  stemlists::GetStemTails(platform::AsciiUpper(args[0]), platform::AsciiUpper(args[1]));
  return "0";
}

KORVAN_FUNCTION(reducestemvariable, {.min_args = 1, .max_args = 1}) {
  stemlists::ReduceStemVariable(platform::AsciiUpper(args[0]));
  return "0";
}

// With a file the save goes there and the process's own block is left as it
// was; a file that cannot be written takes nothing, and the save goes to
// the process's block instead.
KORVAN_FUNCTION(savelocalstems, {.min_args = 0, .max_args = 2}) {
  const std::string block = stemlists::SaveStems(stemlists::StemSelection(args[0]));
  if (args.count() > 1) {
    const std::string resolved = files::WritingName(args[1]);
    if (!resolved.empty() && platform::WriteFileAtomically(resolved, block)) return "0";
  }
  stemlists::KeepSavedBlock(block);
  return "0";
}

KORVAN_FUNCTION(restorelocalstems, {.min_args = 0, .max_args = 2}) {
  std::optional<std::string> block;
  if (args.count() > 1) {
    const std::string resolved =
        files::ResolveFileName(args[1], files::ResolveMode::kExisting, files::Search::kAlsoPath);
    block = stemlists::ReadStemFile(resolved);
  } else {
    block = stemlists::SavedBlock();
  }
  if (!block) return "1";
  stemlists::RestoreStems(*block, stemlists::StemSelection(args[0]));
  return "0";
}
