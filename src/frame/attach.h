#pragma once
// What the package sets up when a process loads it: its own file name and
// the objects it shares with the package in other processes.
#include <cstddef>
#include <string>

#include "platform/sync.h"

namespace frame {

inline constexpr const char* kHookBlockName = "\\SHAREMEM\\KORVANP";
inline constexpr std::size_t kHookBlockSize = 2094;
inline constexpr const char* kListTableName = "\\SHAREMEM\\KORVANA";
inline constexpr std::size_t kListSlotCount = 90;
inline constexpr std::size_t kListSlotSize = 256;
inline constexpr std::size_t kListTableSize = 2 + kListSlotCount * kListSlotSize;
inline constexpr const char* kListMutexName = "\\SEM32\\KORVANE";
inline constexpr const char* kListEventName = "\\SEM32\\KORVANE2";
inline constexpr const char* kWatcherMutexName = "\\SEM32\\KORVANE3";

// Each is null when it could not be opened or created; only the operations
// that need a missing object fail.
struct SharedObjects {
  void* hook_block = nullptr;
  void* list_table = nullptr;
  platform::HMTX list_mutex = nullptr;
  platform::HMTX watcher_mutex = nullptr;
  platform::HEV list_event = nullptr;
};

SharedObjects& Shared();

// The library's own file, as an absolute path fixed when the process loaded
// it; empty when it cannot be told.
const std::string& LibraryFileName();

// Opens, or creates where missing, each shared object on its own.
void OpenSharedObjects();

}  // namespace frame
