#include "stemlists/utilities.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "frame/limits.h"
#include "frame/numbers.h"
#include "frame/rexx.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/text.h"

namespace stemlists {
namespace {

// The caller's variables that begin with `prefix` (upper-cased names), each
// once, in the order the interpreter enumerates them. The whole enumeration
// is read before anything is set, because setting a variable would restart
// it (and an out stem inside the stem would never end).
std::vector<std::string> TailsOf(const std::string& prefix) {
  std::vector<std::string> tails;
  std::unordered_set<std::string> met;
  frame::ForEachVariableWithPrefix(prefix, [&](std::string& name, std::string&) {
    if (met.insert(name).second) tails.push_back(name.substr(prefix.size()));
  });
  return tails;
}

// The item's whole value; nothing when it does not exist.
std::optional<std::string> FetchItem(const std::string& stem, long item) {
  std::optional<std::string> value;
  if (frame::FetchVarAlloc(frame::StemItemName(stem, item), value) != 0) value.reset();
  return value;
}

// Item kept + 1 is empty. Taking out an empty item moves every later item
// down one place and leaves the highest place of the moment as it was, so in
// the end the last item's value fills every place between the new count and
// the old last item. Done in one pass, with the same outcome as closing one
// gap at a time.
long CloseGaps(const std::string& stem, long kept, long n) {
  // The walk goes to the count: refused before anything moves.
  frame::CheckStemItem(n);
  std::string last;
  for (long j = kept + 2; j <= n; ++j) {
    last = FetchItem(stem, j).value_or("");
    if (!last.empty()) frame::SetVar(frame::StemItemName(stem, ++kept), last);
  }
  for (long p = kept + 1; p < n; ++p) frame::SetVar(frame::StemItemName(stem, p), last);
  return kept;
}

}  // namespace

void GetStemTails(const std::string& stem, const std::string& out) {
  std::vector<std::string> tails;
  if (stem != out) tails = TailsOf(stem + ".");
  long k = 0;
  for (const std::string& tail : tails) frame::SetVar(frame::StemItemName(out, ++k), tail);
  frame::SetVar(frame::StemCountName(out), std::to_string(k));
}

void ReduceStemVariable(const std::string& stem) {
  std::string count;
  long kept = 0;
  if (frame::FetchVar(frame::StemCountName(stem), count) == 0) {
    const long n = frame::ParseLong(count);
    // Items before the first gap stay; a missing item there ends the walk.
    std::optional<std::string> value;
    while (kept < n && (value = FetchItem(stem, kept + 1)) && !value->empty()) ++kept;
    if (kept < n && value) kept = CloseGaps(stem, kept, n);
  }
  frame::SetVar(frame::StemCountName(stem), std::to_string(kept));
}

}  // namespace stemlists
