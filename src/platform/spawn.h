#pragma once
// Programs the package starts: never through a shell unless the job is to
// run the command processor, each child with descriptors 0-2 only, an empty
// signal mask and default dispositions. Children are waited for by their
// own pid, never by a SIGCHLD handler or a wait for any child, which would
// take the interpreter's own children from it.
#include <string>
#include <vector>

namespace platform {

using ProcessId = long;
inline constexpr ProcessId kNoProcess = -1;

// The exit status a command processor gives a command it cannot start.
inline constexpr int kNotStartedStatus = 127;

struct SpawnRequest {
  // The program's path (not looked up along $PATH), then its arguments;
  // each is passed whole.
  std::vector<std::string> arguments;
  // Where the child starts; empty: the current directory. A directory that
  // cannot be entered starts nothing.
  std::string directory;
};

// The child's pid, or kNoProcess when nothing started: no program, a
// program that cannot be executed, a directory that cannot be entered, or an
// argument holding a NUL byte.
ProcessId SpawnProcess(const SpawnRequest& request);

// Waits for that child: its exit code, 128 + N when signal N ended it, and
// kNotStartedStatus when it cannot be waited for (not a child, or taken).
int WaitForChild(ProcessId pid);

// Waits for the child on a package thread of its own, so that it leaves no
// zombie; when no thread can be had the child is left to init at the end.
void ReapChildInBackground(ProcessId pid);

// The program's full path: a name holding "/" as it is when it names an
// executable file, else the first executable file of that name along $PATH;
// empty when there is none.
std::string FindExecutable(const std::string& name);

// The name with every symbolic link resolved; the name itself when that
// fails.
std::string RealPath(const std::string& name);

// An environment variable's value; empty when unset.
std::string EnvironmentValue(const char* name);

}  // namespace platform
