#pragma once
// The system's process status, read from /proc in one pass: processes with
// their threads, the ELF objects they map with the objects each needs, and
// the POSIX named semaphores and shared memory objects. Everything is read
// into memory first; the caller walks it afterwards. Processes and threads
// that vanish while they are read are left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ThreadStatus {
  std::int64_t id = 0;
  char state = '?';  // the letter of /proc's stat
  std::int32_t nice = 0;
  std::uint64_t user_ticks = 0;
  std::uint64_t system_ticks = 0;
};

struct ProcessStatus {
  std::int64_t id = 0;
  std::int64_t parent_id = 0;
  std::int64_t session_id = 0;
  std::int64_t thread_count = 0;  // the count in the process's stat
  std::int32_t nice = 0;
  // The executable, or where it cannot be read (another user's process, a
  // kernel thread, a zombie) the command name (see ProgramStandIn).
  std::string program;
  std::vector<ThreadStatus> threads;  // main thread first
  std::vector<std::size_t> modules;   // indices into ProcessSnapshot::modules
};

inline constexpr std::size_t kUnresolvedImport = ~std::size_t{0};

struct ModuleImport {
  std::string needed;                     // the DT_NEEDED name
  std::size_t module = kUnresolvedImport;  // index of the module it names
};

struct ModuleStatus {
  std::string path;
  int elf_class = 64;  // 64 or 32
  std::size_t segments = 0;  // PT_LOAD headers
  std::vector<ModuleImport> imports;  // in DT_NEEDED order
  std::string soname;                 // DT_SONAME, where there is one
};

struct SharedObjectStatus {
  std::string name;  // \SEM\NAME, \SEM32\NAME or \SHAREMEM\NAME
  bool semaphore = false;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::size_t references = 0;  // listed processes mapping it
};

struct ProcessSnapshot {
  bool read = false;  // false: /proc could not be read, nothing listed
  long ticks_per_second = 100;
  std::vector<ProcessStatus> processes;  // ascending id
  std::vector<ModuleStatus> modules;     // in order of first appearance
  std::vector<SharedObjectStatus> shared_objects;
};

struct SnapshotRequest {
  std::string proc_root = "/proc";
  std::string shm_directory = "/dev/shm";
  bool threads = true;
  bool modules = true;  // also the maps, the ELF objects and the shared objects
  // The original names of the package's own named objects ("\SEM32\KORVANE"):
  // the user's objects under these names are listed by them; the package's
  // other objects are internals and left out.
  std::vector<std::string> package_object_names;
};

ProcessSnapshot ReadProcessSnapshot(const SnapshotRequest& request);

// The program name where the executable cannot be read: the command name,
// or, when that is cut at 15 bytes, the base name of the command line's
// first word that it begins.
std::string ProgramStandIn(const std::string& command_name, const std::string& command_line);

// Ends the process `id` and all its descendants (see process_terminate.cpp).
// True when every member has ended.
bool TerminateProcessTree(std::int64_t id);

}  // namespace platform
