#pragma once
// The calling REXX program's variables, through the interpreter's variable
// pool. Names are symbolic: case does not matter, and each tail of a
// compound name that names a variable of the caller is replaced by its
// value. Each call returns the pool's flags (RXSHV_*), RXSHV_NOAVL when the
// interpreter's pool has not been found. Only the thread that the
// interpreter called may use them, inside a call: a pool that runs out of
// memory (RXSHV_MEMFL) refuses the call (limits.h).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace frame {

// The value buffer FetchVar uses unless given another size.
inline constexpr std::size_t kVariableBufferSize = 1024;

// Sets the variable to `value`. The name is sent whole; a value longer than
// kValueLimit refuses the call (limits.h) and sets nothing.
unsigned SetVar(std::string_view name, std::string_view value);

// Sets a variable named as the pool enumerated it or a stem file stores it:
// upper-cased, whole, and taken literally (no tail is replaced by a
// variable's value). For setting stored variables back: Regina's symbolic
// requests overrun its own tail buffer on long compound names, its direct
// ones do not. RXSHV_BADN, with nothing set, for a name it refuses.
unsigned SetVarLiteral(std::string_view name, std::string_view value);

// Reads at most min(size - 1, 1023) characters of the variable. The value is
// empty whenever the flags are not 0: an unset variable (RXSHV_NEWV) and a
// value too long for the buffer (RXSHV_TRUNC) both read as "".
unsigned FetchVar(std::string_view name, std::string& value,
                  std::size_t size = kVariableBufferSize);

// Reads the whole value, of any length. Flags 0: `value` holds it; exactly
// RXSHV_NEWV: it holds ""; anything else: `value` is left empty (nullopt).
unsigned FetchVarAlloc(std::string_view name, std::optional<std::string>& value);

// The next variable of the caller's pool, name and value whole. Both are
// empty when the flags are not 0; RXSHV_LVAR marks the end.
unsigned NextVar(std::string& name, std::string& value);

// Starts the enumeration of NextVar afresh (any other request does too).
void RestartVariableEnumeration();

// Enumerates the caller's variables afresh and hands `each` those whose
// upper-cased names begin with `prefix` ("STEM.", upper-cased), name
// upper-cased. Regina gives all variables of one stem one after another
// (its tails, then the stem itself), so for a prefix that names a whole
// stem the walk ends at the first variable past them, instead of going
// through every other variable of the caller.
void ForEachVariableWithPrefix(std::string_view prefix,
                               const std::function<void(std::string&, std::string&)>& each);

// The interpreter's version text ("REXX-Regina_3.6 5.00 31 Dec 2011"),
// asked once per process; empty outside a call until it has been asked.
std::string InterpreterVersion();

}  // namespace frame
