#pragma once
// REXX programs run by the package in this process, each on a thread of its
// own. Regina gives every thread its own interpreter instance, and function
// registrations belong to the instance: a script thread first registers
// the package and every function addfuncfromfile added, so that its script
// calls them without loading anything.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace scripts {

// One script to run: its full path and its arguments in order (nullopt for
// an argument that was omitted).
struct ScriptRun {
  std::string path;
  std::vector<std::optional<std::string>> arguments;
};

// The end of one run, for the one that waits for that very run.
class ScriptCompletion {
 public:
  // `started` is false when the script could not be read; `rc` is the
  // interpreter's answer (negative for a syntax error).
  void Finish(bool started, long rc);
  void Wait();
  bool started() const { return started_; }
  long rc() const { return rc_; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  bool started_ = false;
  long rc_ = 0;
};

// A function registered from a list file: name, module, entry point.
struct AddedFunction {
  std::string name, module, entry;
};

// Keeps the function for every later script thread of the process.
void RecordAddedFunction(AddedFunction function);

// Registers, in the calling thread's interpreter instance, the package's
// functions and the ones recorded.
void RegisterForScriptThread();

// Runs the script here and now on the calling thread (after the
// registration), then signals the process-wide end-of-script event. An
// unreadable script runs nothing; the event is still signalled.
void RunScript(const ScriptRun& run, ScriptCompletion* completion);

// Runs the script on a new package thread and returns at once. When no
// thread can be had, the end is signalled at once.
void StartScriptThread(ScriptRun run, std::shared_ptr<ScriptCompletion> completion = nullptr);

// The event every script thread signals when its script has ended.
// Regina starts no program given more than 32 arguments (its RexxStart
// refuses it): those past the 32nd are dropped, so the script still runs.
inline constexpr std::size_t kInterpreterArgumentLimit = 32;

inline constexpr const char* kScriptEndEventName = "\\SEM32\\KORVAN_TE";

}  // namespace scripts
