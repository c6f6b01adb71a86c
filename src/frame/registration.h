#pragma once
// The registration table: the functions the load makes known to the
// interpreter.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace frame {

inline constexpr std::size_t kRegisteredFunctionCount = 257;
extern const std::array<std::string_view, kRegisteredFunctionCount> kRegistrationTable;

// The exported entry of a registered name: the name in lower case.
std::string EntryName(std::string_view registration_name);

// Registers every function of the table with the interpreter of the calling
// thread; reusable by threads that run a REXX program of their own.
void RegisterPackageFunctions();

}  // namespace frame
