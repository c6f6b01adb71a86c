#include "frame/attach.h"

#include <cstring>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/shm.h"

namespace frame {
namespace {

inline constexpr std::size_t kHookWindowOffset = 1050;
inline constexpr std::size_t kHookReservedOffset = 1058;

void InitHookBlock(void* block, std::size_t) {
  std::memset(static_cast<char*>(block) + kHookWindowOffset, 0, 4);
  std::memset(static_cast<char*>(block) + kHookReservedOffset, 0, 4);
}

// A new table holds no lists: count 0 and every slot empty.
void InitListTable(void* block, std::size_t size) { std::memset(block, 0, size); }

std::string FindLibraryFileName() {
  // Made absolute now: the loader may know the file by a relative path, and
  // the program may change its directory later.
  static const int marker = 0;
  return platform::AbsolutePath(
      platform::GetModuleFileName(platform::ModuleOfAddress(&marker)));
}

std::string& LibraryFile() {
  static std::string& name = *new std::string;
  return name;
}

// Runs once in each process as the library is loaded. Nothing is released
// at process end: the package's own threads may still be running then, and
// the system reclaims everything.
[[gnu::constructor]] void AttachProcess() {
  LibraryFile() = FindLibraryFileName();
  OpenSharedObjects();
}

}  // namespace

SharedObjects& Shared() {
  static SharedObjects& objects = *new SharedObjects;
  return objects;
}

const std::string& LibraryFileName() { return LibraryFile(); }

void OpenSharedObjects() {
  SharedObjects& shared = Shared();
  if (platform::OpenOrCreateSharedMem(&shared.hook_block, kHookBlockName, kHookBlockSize,
                                      InitHookBlock) != platform::NO_ERROR)
    shared.hook_block = nullptr;
  if (platform::OpenOrCreateSharedMem(&shared.list_table, kListTableName, kListTableSize,
                                      InitListTable) != platform::NO_ERROR)
    shared.list_table = nullptr;
  if (platform::OpenOrCreateMutexSem(kListMutexName, &shared.list_mutex) != platform::NO_ERROR)
    shared.list_mutex = nullptr;
  if (platform::OpenOrCreateMutexSem(kWatcherMutexName, &shared.watcher_mutex) !=
      platform::NO_ERROR)
    shared.watcher_mutex = nullptr;
  if (platform::OpenOrCreateEventSem(kListEventName, &shared.list_event) != platform::NO_ERROR)
    shared.list_event = nullptr;
}

}  // namespace frame
