// REXX entries of the process information and the ending of process trees.
#include <string>

#include "frame/attach.h"
#include "frame/entry.h"
#include "frame/limits.h"
#include "frame/stem_writer.h"
#include "frame/variables.h"
#include "platform/process.h"
#include "platform/text.h"
#include "system/processes.h"

namespace {

platform::SnapshotRequest FullRequest() {
  platform::SnapshotRequest request;
  request.package_object_names = {frame::kHookBlockName, frame::kListTableName, frame::kListMutexName,
                                  frame::kListEventName, frame::kWatcherMutexName};
  return request;
}

}  // namespace

// "0", or "1" when /proc could not be read (the counts stay "0").
KORVAN_FUNCTION(getprocessinfo, {.min_args = 1, .max_args = 2}) {
  const std::string stem = platform::AsciiUpper(args[0]);
  const bool all_info = platform::AsciiUpper(args[1]) == "ALLINFO";
  frame::SetVar(stem + ".0", "0");
  frame::SetVar(stem + ".!PROCS.0", "0");
  if (all_info) {
    for (const char* count : {".!MODULES.0", ".!MEMORY.0", ".!THREADS.0", ".!HEAPS.0"})
      frame::SetVar(stem + count, "0");
  }
  frame::SetVar(stem + ".!SEMAPHORES.0", "0");
  frame::SetVar(stem + ".!SHAREDMEMORY.0", "0");
  const platform::ProcessSnapshot snapshot = platform::ReadProcessSnapshot(FullRequest());
  if (!snapshot.read) return "1";
  processes::WriteProcessInfo(stem, all_info, snapshot);
  return "0";
}

// "1" when the process and all its descendants have ended, else "0".
KORVAN_FUNCTION(terminateprocess, {.min_args = 1, .max_args = 1}) {
  return platform::TerminateProcessTree(processes::ParseProcessId(args[0])) ? "1" : "0";
}

// The count of processes running the program; their ids in stem.1 ... The
// name is kept whole: a path cut at the argument limit names no program.
KORVAN_FUNCTION(findprocesses, {.min_args = 2, .max_args = 2, .whole = frame::WholeArg(1)}) {
  platform::SnapshotRequest request;
  request.threads = false;
  request.modules = false;
  const platform::ProcessSnapshot snapshot = platform::ReadProcessSnapshot(request);
  const std::vector<std::int64_t> ids = processes::MatchingProcesses(args[0], snapshot.processes);
  frame::CheckStemItem(static_cast<long>(ids.size()));
  const std::string stem = args[1];
  std::vector<frame::ItemVariable> sets;
  sets.push_back({stem + ".0", std::to_string(ids.size())});
  for (std::size_t i = 0; i < ids.size(); ++i)
    sets.push_back({stem + "." + std::to_string(i + 1), std::to_string(ids[i])});
  frame::SetItemVariables(sets, 1);
  return std::to_string(ids.size());
}
