#pragma once
// Arguments shared by the stem-list and stem-file functions.
#include <algorithm>
#include <string>

#include "frame/entry.h"
#include "frame/numbers.h"
#include "stemlists/store.h"

namespace stemlists {

inline bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Argument `at` is an id when it is all digits (or empty), else a target
// taken as written; the argument after it, when there is one, is the target.
inline void TakeIdOrTarget(const frame::Args& args, std::size_t at, ItemCriteria& criteria) {
  if (args.count() <= at) return;
  if (AllDigits(args[at])) criteria.id = frame::ParseUnsigned(args[at]);
  else criteria.target = args[at];
  if (args.count() > at + 1) criteria.target = args[at + 1];
}

}  // namespace stemlists
