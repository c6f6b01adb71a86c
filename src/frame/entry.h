#pragma once
// The entry layer: what every REXX function of the package does before and
// after its own logic. A function is written as
//
//   KORVAN_FUNCTION(getline, {.min_args = 2, .max_args = 3}) {
//     ... args[0], args[1] ...
//     return text;
//   }
//
// which exports the C entry `getline` for the interpreter. The layer runs the
// automatic load, empties the result, refuses a wrong argument count with
// return code 40, hands the body copies of the arguments cut at their limit,
// and writes the body's reply as the result string.
#include <cstddef>
#include <string>
#include <vector>

#include "frame/rexx.h"

namespace frame {

// Characters kept of an argument unless its function says otherwise.
inline constexpr std::size_t kArgumentLimit = 1023;
inline constexpr unsigned kAnyCount = ~0u;

// Argument number n (from 1) kept whole, for Signature::whole.
constexpr unsigned WholeArg(unsigned n) { return 1u << (n - 1); }

struct Signature {
  unsigned min_args = 0;
  unsigned max_args = 0;
  std::size_t limit = kArgumentLimit;  // characters kept of each argument
  unsigned whole = 0;                  // WholeArg bits: arguments kept whole
  bool automatic_load = true;
};

// Copies of a call's arguments, indexed from 0. An omitted argument, or one
// beyond the count, is empty.
class Args {
 public:
  Args(const char* function_name, std::vector<std::string> values, std::vector<bool> given,
       std::vector<bool> cut);
  std::size_t count() const { return values_.size(); }
  const std::string& operator[](std::size_t i) const;
  bool given(std::size_t i) const { return i < given_.size() && given_[i]; }
  // True when the argument was longer than its limit and was cut.
  bool cut(std::size_t i) const { return i < cut_.size() && cut_[i]; }
  // The name by which the interpreter called the function.
  const std::string& function_name() const { return function_name_; }

 private:
  std::string function_name_;
  std::vector<std::string> values_;
  std::vector<bool> given_;
  std::vector<bool> cut_;
};

// A function's answer: its result string, or an incorrect call (code 40).
struct Reply {
  Reply(std::string result) : text(std::move(result)) {}
  Reply(const char* result) : text(result) {}
  static Reply Incorrect();

  std::string text;
  bool incorrect = false;
};

using Body = Reply (*)(const Args&);

// Runs one call of a REXX function. Never throws.
APIRET Dispatch(const Signature& signature, Body body, PCSZ name, ULONG argc, PRXSTRING argv,
                PRXSTRING retstr) noexcept;

// Writes a result string: in the interpreter's buffer when it fits there,
// else in a block from the interpreter's allocator. `capacity` is the size
// of the buffer the interpreter passed. False when no block could be had.
bool WriteResult(PRXSTRING retstr, std::size_t capacity, const std::string& text);

}  // namespace frame

// The exported symbol is the REXX entry name, given by an assembler label:
// several entry names (getline, pause, ...) are also C library functions,
// and the C++ name of an entry never clashes with or stands for those.
#define KORVAN_ENTRY_SIGNATURE(entry_name) \
  APIRET APIENTRY korvan_entry_##entry_name(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING)
#define KORVAN_DECLARE_ENTRY(entry_name, ...) \
  KORVAN_EXPORT __VA_ARGS__ KORVAN_ENTRY_SIGNATURE(entry_name) __asm__(#entry_name)

#define KORVAN_FUNCTION(entry_name, ...)                                                    \
  KORVAN_DECLARE_ENTRY(entry_name);                                                         \
  static ::frame::Reply entry_name##_body(const ::frame::Args& args);                       \
  KORVAN_EXPORT APIRET APIENTRY korvan_entry_##entry_name(PCSZ name, ULONG argc,            \
                                                          PRXSTRING argv, PCSZ,             \
                                                          PRXSTRING retstr) {               \
    static constexpr ::frame::Signature kSignature __VA_ARGS__;                             \
    return ::frame::Dispatch(kSignature, entry_name##_body, name, argc, argv, retstr);      \
  }                                                                                         \
  static ::frame::Reply entry_name##_body([[maybe_unused]] const ::frame::Args& args)
