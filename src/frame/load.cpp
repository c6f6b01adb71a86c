/*
 * Ties the package to the interpreter running in this process. An explicit load takes the library
 * name from the caller and records it in an INI file named after the package's own library; the
 * automatic load reads that name back. Both end in RunLoad, which finds the entry points,
 * registers the package's functions and resets its state. After one success further loads change
 * nothing, while a failed one can be tried again.
 */
#include "frame/load.h"

#include <atomic>
#include <cstring>

#include "frame/attach.h"
#include "frame/entry.h"
#include "frame/interpreter.h"
#include "frame/load_resets.h"
#include "frame/registration.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace frame {
namespace {

// Set by the first successful load of the process, never cleared.
std::atomic<bool> loaded{false};

inline constexpr std::size_t kIniValueBuffer = 1024;

template <typename Fn>
Fn Lookup(platform::HMODULE module, const char* symbol) {
  const platform::FARPROC proc = platform::GetProcAddress(module, symbol);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof proc);
  // Copying the bytes turns the generic pointer into the wanted function type without a cast; a
  // symbol that was not found stays null.
  std::memcpy(&fn, &proc, sizeof fn);
  return fn;
}

// Keeps the interpreter library the INI file names for later loads.
void RecordInterpreterName(const std::string* library_name, const std::string& ini) {
  if (ini.empty()) return;
  // Deleting first means that a load without a name leaves no INI file, so later automatic loads
  // use the default library.
  platform::DeleteFile(ini);
  if (library_name != nullptr)
    platform::WritePrivateProfileString(kIniSection, kIniKey, library_name->c_str(), ini.c_str());
}

// Steps 6 to 9: the entry points of the interpreter library in this process.
bool FindInterpreterEntries(const std::string& library_name) {
  const platform::HMODULE module =
      platform::GetModuleHandle(InterpreterModuleName(library_name));
  if (module == nullptr) return false;
  InterpreterEntries& entries = Interpreter();
  entries.register_function_dll =
      Lookup<RegisterFunctionDllFn>(module, "RexxRegisterFunctionDll");
  // Only the registration function has a second place to be found, the module REXXAPI; the other
  // entries come from the chosen library alone.
  if (entries.register_function_dll == nullptr)
    entries.register_function_dll = Lookup<RegisterFunctionDllFn>(
        platform::GetModuleHandle("REXXAPI"), "RexxRegisterFunctionDll");
  if (entries.register_function_dll == nullptr) return false;
  if (entries.variable_pool == nullptr)
    entries.variable_pool = Lookup<VariablePoolFn>(module, "RexxVariablePool");
  if (entries.variable_pool == nullptr) return false;
  if (entries.start == nullptr) entries.start = Lookup<StartFn>(module, "RexxStart");
  if (entries.start == nullptr) return false;
  // These two may stay null without failing the load: the allocation functions then search the
  // process themselves and fall back to malloc and free.
  if (entries.allocate_memory == nullptr)
    entries.allocate_memory = Lookup<AllocateMemoryFn>(module, "RexxAllocateMemory");
  if (entries.free_memory == nullptr)
    entries.free_memory = Lookup<FreeMemoryFn>(module, "RexxFreeMemory");
  return true;
}

}  // namespace

bool IsLoaded() { return loaded.load(); }

std::string IniFileName(const std::string& library_file) {
  const auto so = library_file.find(".so");
  if (library_file.empty() || so == std::string::npos) return {};
  // For example, "/opt/x/korvan.so.1" gives "/opt/x/korvan.ini".
  return library_file.substr(0, so) + ".ini";
}

std::string InterpreterModuleName(const std::string& library_name) {
  if (platform::EqualsNoCase(library_name, "REXX.DLL") ||
      platform::EqualsNoCase(library_name, "REXX"))
    return "libregina.so";
  return library_name;
}

std::string RunLoad(const std::string* library_name, bool name_usable) {
  if (IsLoaded()) return "0";
  RecordInterpreterName(library_name, IniFileName(LibraryFileName()));
  ResetSearchCase();
  const std::string chosen = library_name != nullptr ? *library_name : kDefaultInterpreter;
  if (!name_usable || !FindInterpreterEntries(chosen)) return "1";
  ForgetSavedLocalStems();
  RegisterPackageFunctions();
  // Set only after the entry points are stored, so a failed load leaves it false and the next call
  // tries again.
  loaded = true;
  ClearCoordinateWindow();
  ResetValidationMessages();
  return "0";
}

void RunAutomaticLoad() {
  const std::string ini = IniFileName(LibraryFileName());
  char name[kIniValueBuffer] = "";
  if (!ini.empty())
    platform::GetPrivateProfileString(kIniSection, kIniKey, "", name, sizeof name, ini.c_str());
  const std::string library = name;
  // The name was copied out beforehand because RunLoad deletes the INI file and writes it anew.
  // Null stands for no recorded name and selects the default.
  RunLoad(library.empty() ? nullptr : &library);
}

// The load under its two names. An argument longer than the limit is cut
// like any other, and a cut name never names the interpreter.
static Reply Load(const Args& args) {
  if (args.count() == 1 && args.given(0)) return RunLoad(&args[0], !args.cut(0));
  return RunLoad(nullptr);
}

// With the automatic load on, Dispatch would load first, and RunLoad would then return "0" without
// looking at the caller's library name.
KORVAN_FUNCTION(korvan, {.max_args = 1, .automatic_load = false}) { return Load(args); }
KORVAN_FUNCTION(korvaninit, {.max_args = 1, .automatic_load = false}) { return Load(args); }

}  // namespace frame
