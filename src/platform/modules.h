#pragma once
// Modules loaded in this process (the executable's libraries and those opened
// later), looked up by name as the original system's module calls do.
//
// A name matches a module when it equals the module's file name (the full
// path or its last component), or when both base names agree without regard
// to case. A base name drops the directories, a leading "lib", a ".so" with
// any version suffix after it, and a ".dll": KORVAN finds libkorvan.so,
// REXXAPI finds librexxapi.so, and libregina.so finds libregina.so.3.
#include <string>
#include <string_view>

namespace platform {

using HMODULE = void*;
using FARPROC = void (*)();

// The base name a module name compares by, lower-cased.
std::string ModuleBaseName(std::string_view name);

// A handle of the loaded module, or nullptr when none matches. Never loads one.
HMODULE GetModuleHandle(std::string_view name);
// The module's file name as the loader knows it; empty for an unknown handle.
std::string GetModuleFileName(HMODULE module);
// The address of an exported symbol, or nullptr.
FARPROC GetProcAddress(HMODULE module, const char* symbol);
// The module holding the given address: how the package finds itself
// whatever its file is called.
HMODULE ModuleOfAddress(const void* address);

}  // namespace platform

namespace platform {

// A symbol of any module in the process's global scope, or nullptr.
FARPROC FindLoadedSymbol(const char* symbol);

}  // namespace platform
