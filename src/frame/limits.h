#pragma once
// What the interpreter can hold, and how a call that would go beyond it
// ends: as an incorrect call (40), with one line on standard error naming
// the function and the cause, written by the entry layer.
#include <cstddef>

namespace frame {

// The longest result or variable value, 2^31 - 10 bytes: Regina keeps a
// string's length and its header in an int, and one byte more crashes it.
inline constexpr std::size_t kValueLimit = 2'147'483'638;
// The cause a variable value beyond kValueLimit is refused with.
inline constexpr const char kValueTooLong[] = "value longer than 2147483638 bytes";

// The highest item number a function sets or reads in a range: 2^24 empty
// items already take Regina about 2.4 GB.
inline constexpr long kStemItemLimit = 16'777'216;

// What RefuseCall throws; only the entry layer catches it.
struct RefusedCall {
  const char* cause;
};

// Ends the running call as refused. `cause` must outlive the call (a
// literal): the line is written when no memory may be left.
[[noreturn]] void RefuseCall(const char* cause);

// The cause a call beyond kStemItemLimit is refused with.
inline constexpr const char kTooManyStemItems[] = "more than 16777216 stem items";

// Refuses the call for a stem item number beyond kStemItemLimit.
inline void CheckStemItem(long item) {
  if (item > kStemItemLimit) RefuseCall(kTooManyStemItems);
}

}  // namespace frame
