#pragma once
// The ELF objects that processes map, gathered while their maps are read:
// each file is opened and parsed once, however many processes map it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace platform {

class ModuleTable {
 public:
  ModuleTable(std::string proc_root, std::string shm_directory);
  // The modules among the mapped files of a process's maps, in map order,
  // each once; also counts its mappings of shared objects.
  std::vector<std::size_t> AddProcessMaps(std::int64_t id, std::string_view maps);
  // The modules with their imports resolved among the modules of the first
  // listed process mapping each.
  std::vector<ModuleStatus> Resolve(const std::vector<ProcessStatus>& processes);
  // How many processes map the file.
  std::size_t MappingProcesses(std::uint64_t device, std::uint64_t inode) const;

 private:
  using FileKey = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  struct Mapping {
    std::uint32_t major = 0, minor = 0;
    std::uint64_t inode = 0;
    std::string_view path;
    std::string_view file_columns;  // from the device to the end of the line
  };
  static constexpr std::ptrdiff_t kNotModule = -1;
  std::ptrdiff_t ModuleOf(std::int64_t id, const Mapping& mapping);

  std::string proc_root_;
  std::string shm_prefix_;
  std::map<FileKey, std::ptrdiff_t> files_;  // parsed files: module index or kNotModule
  std::vector<ModuleStatus> modules_;
  std::map<FileKey, std::size_t> shared_mappers_;
};

// The named semaphores and shared memory objects, by name.
std::vector<SharedObjectStatus> ReadSharedObjects(const SnapshotRequest& request,
                                                  const ModuleTable& modules);

}  // namespace platform
