// REXX entries of the registry functions and getshellfolders. Every one
// answers "0": registry failures show only as missing items or effects.
// setkeyvalue alone answers "1", for a subkey it refuses to name.
#include <string>

#include "dirs/registry.h"
#include "frame/entry.h"
#include "frame/stem_writer.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/text.h"

namespace {

// NAME and DATA, FOLDER and DIR: each item's tail families.
constexpr std::size_t kItemFamilies = 2;

// The part and the number become one compound tail: "NAME" and 3 give "NAME.3", which StemTailName
// joins to the stem.
std::string Tail(std::string_view stem, std::string_view part, long item) {
  return frame::StemTailName(stem, std::string(part) + "." + std::to_string(item));
}

}  // namespace

KORVAN_FUNCTION(dirregistry, {.min_args = 2, .max_args = 2}) {
  const std::string stem = platform::AsciiUpper(args[1]);
  // Set before the listing, so that a key with no subkeys, or one that cannot be read, leaves 0
  // and not a count from an earlier call.
  frame::SetVar(frame::StemCountName(stem), "0");
  long count = 0;
  for (const std::string& name : dirs::ListSubkeys(dirs::ResolveKeyPath(args[0]))) {
    ++count;
    frame::SetVar(frame::StemItemName(stem, count), name);
    // Rewritten after each item, so the counter does not run ahead of the items already set.
    frame::SetVar(frame::StemCountName(stem), std::to_string(count));
  }
  return "0";
}

KORVAN_FUNCTION(getkeyvalues, {.min_args = 2, .max_args = 2}) {
  const std::string stem = platform::AsciiUpper(args[1]);
  frame::SetVar(frame::StemCountName(stem), "0");
  long count = 0;
  // Values of other types are already left out here, so numbers have no gaps: a string, a number
  // and a string become items 1 and 2.
  for (const dirs::NamedValue& value : dirs::ListStringValues(dirs::ResolveKeyPath(args[0]))) {
    ++count;
    // The counter travels in the same call as its item but is not one of the kItemFamilies.
    frame::SetItemVariables({{Tail(stem, "NAME", count), value.name},
                             {Tail(stem, "DATA", count), value.data},
                             {frame::StemCountName(stem), std::to_string(count)}},
                            kItemFamilies);
  }
  return "0";
}

KORVAN_FUNCTION(setkeyvalue, {.min_args = 4, .max_args = 4}) {
  // A subkey such as "a\.." gives "1".
  return dirs::SetKeyValue(dirs::ResolveKeyPath(args[0]), args[1], args[2], args[3]) ? "0" : "1";
}

KORVAN_FUNCTION(deletekey, {.min_args = 1, .max_args = 1}) {
  dirs::DeleteKey(dirs::ResolveKeyPath(args[0]));
  return "0";
}

KORVAN_FUNCTION(deletekeyvalue, {.min_args = 2, .max_args = 2}) {
  dirs::DeleteKeyValue(dirs::ResolveKeyPath(args[0]), args[1]);
  return "0";
}

KORVAN_FUNCTION(getshellfolders, {.min_args = 1, .max_args = 1}) {
  const std::string stem = platform::AsciiUpper(args[0]);
  frame::SetVar(frame::StemCountName(stem), "0");
  const dirs::ShellFolders folders = dirs::ListShellFolders();
  for (const dirs::ShellFolders::Item& item : folders.items) {
    // Numbered by the enumeration, not by this loop: if the second of three values is unreadable,
    // tails 1 and 3 are set and 2 is not touched.
    frame::SetItemVariables({{Tail(stem, "FOLDER", item.number), item.folder},
                             {Tail(stem, "DIR", item.number), item.directory}},
                            kItemFamilies);
  }
  // In that case the counter is 3 although two items exist, so items.size() would hide the last
  // one.
  frame::SetVar(frame::StemCountName(stem), std::to_string(folders.count));
  return "0";
}
