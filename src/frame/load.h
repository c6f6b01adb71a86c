#pragma once
// The package load: finds the interpreter's entry points and registers every
// function of the package with the interpreter.
#include <string>

namespace frame {

// The interpreter library a load uses when it is given none.
inline constexpr const char* kDefaultInterpreter = "REXX.DLL";
inline constexpr const char* kIniSection = "REXX DLL";
inline constexpr const char* kIniKey = "DllName";

bool IsLoaded();

// The load with no argument (nullptr) or one: "0" when the package is
// loaded, "1" when it failed. A name that is not usable (cut at the
// argument limit) is recorded like any other but never looked for.
std::string RunLoad(const std::string* library_name, bool name_usable = true);

// What every function runs first in a process that has not loaded the
// package: the load with the interpreter library named in the INI file.
void RunAutomaticLoad();

// The package INI file: the library's file name cut at its first ".so",
// with ".ini" appended; empty when the library's file name is unknown.
std::string IniFileName(const std::string& library_file);

// The name under which the interpreter library is looked for: the old
// names REXX.DLL and REXX mean Regina's library.
std::string InterpreterModuleName(const std::string& library_name);

}  // namespace frame
