#include "frame/registration.h"

#include "frame/attach.h"
#include "frame/interpreter.h"

namespace frame {

void RegisterPackageFunctions() {
  const RegisterFunctionDllFn register_function = Interpreter().register_function_dll;
  if (register_function == nullptr) return;
  // The module is named by its absolute path so that the interpreter reaches
  // this very library, not another copy found by a search.
  const std::string& module = LibraryFileName();
  for (std::string_view name : kRegistrationTable) {
    const std::string upper(name);
    // A name already registered stays as it is; the load goes on.
    register_function(upper.c_str(), module.c_str(), EntryName(name).c_str());
  }
}

}  // namespace frame
