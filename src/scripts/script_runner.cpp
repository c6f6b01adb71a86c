#include "scripts/script_runner.h"

#include <algorithm>
#include <cstring>

#include "files/stems.h"
#include "frame/function_names.h"
#include "frame/interpreter.h"
#include "frame/registration.h"
#include "frame/rexx.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace scripts {
namespace {

using RegisterFunctionExeFn = APIRET APIENTRY (*)(PCSZ, PFN);

// The local result buffer of a run, as the interpreter's own callers use.
inline constexpr std::size_t kResultBuffer = 1024;

struct PackageEntry {
  std::string name;
  PFN entry = nullptr;
};

template <typename Fn>
Fn AsFunction(platform::FARPROC proc) {
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof proc);
  std::memcpy(&fn, &proc, sizeof fn);
  return fn;
}

// The entries are looked up in the library itself: an entry name that is
// also a C library function (getline, pause) must never resolve to that.
std::vector<PackageEntry> LookUpPackageEntries() {
  std::vector<PackageEntry> entries;
  const platform::HMODULE self =
      platform::ModuleOfAddress(reinterpret_cast<const void*>(&LookUpPackageEntries));
  for (std::string_view name : frame::kRegistrationTable) {
    const platform::FARPROC proc = platform::GetProcAddress(self, frame::EntryName(name).c_str());
    if (proc != nullptr) entries.push_back({std::string(name), AsFunction<PFN>(proc)});
  }
  return entries;
}

// Found once; never destroyed, since script threads may run at process end.
struct Registrations {
  RegisterFunctionExeFn register_exe = nullptr;
  std::vector<PackageEntry> package;
  std::mutex added_lock;
  std::vector<AddedFunction> added;
};

Registrations& TheRegistrations() {
  static Registrations& registrations = []() -> Registrations& {
    auto& made = *new Registrations;
    made.register_exe = AsFunction<RegisterFunctionExeFn>(
        platform::FindLoadedSymbol("RexxRegisterFunctionExe"));
    made.package = LookUpPackageEntries();
    return made;
  }();
  return registrations;
}

void SignalScriptEnd() {
  platform::HEV event = nullptr;
  if (platform::DosOpenEventSem(kScriptEndEventName, &event) != platform::NO_ERROR) return;
  platform::DosPostEventSem(event);
  platform::DosCloseEventSem(event);
}

// Runs the program text through the interpreter. The tokenised program it
// hands back in the second in-storage string, and a result it put in a block
// of its own, go back to its allocator: else every run leaks them.
long StartInterpreter(const ScriptRun& run, std::string& source) {
  const frame::StartFn start = frame::Interpreter().start;
  if (start == nullptr) return -1;
  std::vector<RXSTRING> arguments(std::min(run.arguments.size(), kInterpreterArgumentLimit));
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!run.arguments[i]) continue;
    MAKERXSTRING(arguments[i], const_cast<char*>(run.arguments[i]->data()),
                 run.arguments[i]->size());
  }
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], source.data(), source.size());
  MAKERXSTRING(instore[1], nullptr, 0);
  char local[kResultBuffer];
  RXSTRING result;
  MAKERXSTRING(result, local, sizeof local);
  SHORT return_code = 0;
  const LONG rc = start(static_cast<LONG>(arguments.size()), arguments.data(), run.path.c_str(),
                        instore, nullptr, RXSUBROUTINE, nullptr, &return_code, &result);
  if (result.strptr != nullptr && result.strptr != local) frame::FreeInterpreterMemory(result.strptr);
  if (instore[1].strptr != nullptr) frame::FreeInterpreterMemory(instore[1].strptr);
  return rc;
}

}  // namespace

void ScriptCompletion::Finish(bool started, long rc) {
  {
    const std::lock_guard hold(lock_);
    started_ = started;
    rc_ = rc;
    done_ = true;
  }
  changed_.notify_all();
}

void ScriptCompletion::Wait() {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [this] { return done_; });
}

void RecordAddedFunction(AddedFunction function) {
  Registrations& registrations = TheRegistrations();
  const std::lock_guard hold(registrations.added_lock);
  registrations.added.push_back(std::move(function));
}

// The package's entries go in directly (the faster form: about half the time
// of naming the library for each); the added ones by their module, as
// addfuncfromfile registered them.
void RegisterForScriptThread() {
  Registrations& registrations = TheRegistrations();
  if (registrations.register_exe != nullptr) {
    for (const PackageEntry& entry : registrations.package)
      registrations.register_exe(entry.name.c_str(), entry.entry);
  } else {
    frame::RegisterPackageFunctions();
  }
  const frame::RegisterFunctionDllFn register_dll = frame::Interpreter().register_function_dll;
  if (register_dll == nullptr) return;
  std::vector<AddedFunction> added;
  {
    const std::lock_guard hold(registrations.added_lock);
    added = registrations.added;
  }
  for (const AddedFunction& function : added)
    register_dll(function.name.c_str(), function.module.c_str(), function.entry.c_str());
}

void RunScript(const ScriptRun& run, ScriptCompletion* completion) {
  std::optional<std::string> source = files::ReadWholeFile(run.path);
  long rc = 0;
  if (source) {
    RegisterForScriptThread();
    rc = StartInterpreter(run, *source);
  }
  SignalScriptEnd();
  if (completion != nullptr) completion->Finish(source.has_value(), rc);
}

void StartScriptThread(ScriptRun run, std::shared_ptr<ScriptCompletion> completion) {
  auto shared_run = std::make_shared<ScriptRun>(std::move(run));
  const bool started = platform::StartPackageThread(
      [shared_run, completion] { RunScript(*shared_run, completion.get()); });
  if (started) return;
  SignalScriptEnd();
  if (completion != nullptr) completion->Finish(false, 0);
}

}  // namespace scripts
