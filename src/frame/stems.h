#pragma once
// Naming of stem variables: a stem argument is a stem name without its
// trailing dot; "%s.0" holds the item count and "%s.%d" the items from 1.
#include <string>
#include <string_view>

#include "frame/limits.h"

namespace frame {

inline std::string StemCountName(std::string_view stem) { return std::string(stem) + ".0"; }

// An item number beyond kStemItemLimit refuses the call (see limits.h).
inline std::string StemItemName(std::string_view stem, long item) {
  CheckStemItem(item);
  return std::string(stem) + "." + std::to_string(item);
}

inline std::string StemTailName(std::string_view stem, std::string_view tail) {
  return std::string(stem) + "." + std::string(tail);
}

// Secondary results go to the caller's stem RESULT.
inline std::string ResultName(std::string_view tail) { return StemTailName("RESULT", tail); }

}  // namespace frame
