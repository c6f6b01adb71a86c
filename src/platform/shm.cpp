// Named shared memory on POSIX shared memory objects; see shm.h.
#include "platform/shm.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// glibc keeps shm_open objects as files in this tmpfs; the finished block is
// put in place with link(2), which needs their paths.
constexpr const char* kShmDir = "/dev/shm";
constexpr mode_t kObjectMode = 0600;
// Names planted in the way of a temporary name are skipped, up to a point.
constexpr int kTemporaryAttempts = 64;
// Bounds OpenOrCreate against a name that keeps vanishing and reappearing.
constexpr int kRaceAttempts = 64;

// munmap needs the length, DosFreeMem gets only the address.
struct MappingTable {
  std::mutex lock;
  std::unordered_map<void*, std::size_t> sizes;
};

MappingTable& Mappings() {
  // Never destroyed: threads may still free blocks during static destruction.
  static MappingTable& table = *new MappingTable;
  return table;
}

APIRET Remember(void* base, std::size_t size) {
  try {
    MappingTable& table = Mappings();
    std::lock_guard<std::mutex> guard(table.lock);
    table.sizes[base] = size;
    return NO_ERROR;
  } catch (...) {
    munmap(base, size);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

bool Forget(void* base, std::size_t* size) {
  try {
    MappingTable& table = Mappings();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.sizes.find(base);
    if (found == table.sizes.end()) return false;
    *size = found->second;
    table.sizes.erase(found);
    return true;
  } catch (...) {
    return false;
  }
}

APIRET OpenError(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOSPC:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_INVALID_PARAMETER;
    default:
      // EACCES, ELOOP (a symlink) and EINVAL, which glibc reports for a
      // directory; names are checked before they get here.
      return ERROR_ACCESS_DENIED;
  }
}

// A slash past the first would make the link(2) path reach outside the
// shm directory.
bool UsableName(const std::string& object_name) {
  return object_name.find('/', 1) == std::string::npos &&
         object_name.size() < NAME_MAX;
}

// A planted object must not be mapped: it could be someone else's, readable
// by others, or shorter than the block (touching past its end is SIGBUS).
APIRET CheckObject(int fd, std::size_t size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return ERROR_ACCESS_DENIED;
  const bool ours = S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    (st.st_mode & 07777) == kObjectMode &&
                    st.st_size == static_cast<off_t>(size);
  return ours ? NO_ERROR : ERROR_ACCESS_DENIED;
}

APIRET Map(int fd, std::size_t size, void** block) {
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  *block = mapped;
  return NO_ERROR;
}

APIRET OpenBlock(void** base, const std::string& object_name, std::size_t size) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  const int fd = shm_open(object_name.c_str(),
                          O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return OpenError(errno);
  void* block = nullptr;
  APIRET rc = CheckObject(fd, size);
  if (rc == NO_ERROR) rc = Map(fd, size, &block);
  close(fd);
  if (rc == NO_ERROR) rc = Remember(block, size);
  if (rc == NO_ERROR) *base = block;
  return rc;
}

// Returns the descriptor of a new object under a name nobody else uses, or
// -1 with *rc set.
int CreateTemporary(const std::string& object_name, std::string* temporary,
                    APIRET* rc) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = object_name + ".tmp." + std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    *temporary = stem + std::to_string(counter.fetch_add(1));
    const int fd = shm_open(temporary->c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kObjectMode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      *rc = OpenError(errno);
      return -1;
    }
  }
  *rc = ERROR_ACCESS_DENIED;
  return -1;
}

// Gives the object its final mode whatever the umask, and its pages now:
// a full /dev/shm is reported here rather than as SIGBUS on first touch.
APIRET Reserve(int fd, std::size_t size) {
  if (fchmod(fd, kObjectMode) != 0) return ERROR_ACCESS_DENIED;
  int error = 0;
  do {
    error = posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (error == EINTR);
  return error == 0 ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

APIRET RunInit(SharedBlockInit init, void* block, std::size_t size) {
  if (init == nullptr) return NO_ERROR;
  try {
    init(block, size);
    return NO_ERROR;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// link(2), unlike rename(2), fails when the name is taken, so a block that
// is already there is never replaced.
APIRET Publish(const std::string& temporary, const std::string& object_name) {
  const std::string from = kShmDir + temporary;
  const std::string to = kShmDir + object_name;
  if (link(from.c_str(), to.c_str()) == 0) return NO_ERROR;
  switch (errno) {
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

APIRET CreateBlock(void** base, const std::string& object_name,
                   std::size_t size, SharedBlockInit init) {
  std::string temporary;
  APIRET rc = NO_ERROR;
  const int fd = CreateTemporary(object_name, &temporary, &rc);
  if (fd < 0) return rc;
  void* block = nullptr;
  rc = Reserve(fd, size);
  if (rc == NO_ERROR) rc = Map(fd, size, &block);
  close(fd);
  if (rc == NO_ERROR) rc = RunInit(init, block, size);
  if (rc == NO_ERROR) rc = Publish(temporary, object_name);
  shm_unlink(temporary.c_str());
  if (rc != NO_ERROR) {
    if (block != nullptr) munmap(block, size);
    return rc;
  }
  rc = Remember(block, size);
  if (rc == NO_ERROR) *base = block;
  return rc;
}

// Checks the arguments common to the entry points and makes the name.
APIRET Prepare(void** base, const char* name, std::uint32_t size,
               std::string* object_name) {
  if (base == nullptr || name == nullptr || size == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  *object_name = SharedObjectName(name);
  return UsableName(*object_name) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

}  // namespace

std::string SharedObjectName(std::string_view original_name) {
  if (!original_name.empty() && original_name.front() == '\\') {
    original_name.remove_prefix(1);
  }
  std::string object_name = "/korvan-" + std::to_string(geteuid()) + "-";
  // A separate set of shared objects, so that tests running side by side
  // never meet each other's lists and blocks.
  if (const char* instance = std::getenv("KORVAN_INSTANCE"); instance != nullptr && *instance) {
    for (const char* c = instance; *c != '\0'; ++c) {
      const bool plain = std::isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '-';
      object_name += plain ? *c : '_';
    }
    object_name += "-";
  }
  object_name += original_name;
  for (char& c : object_name) {
    if (c == '\\') c = '.';
  }
  return object_name;
}

APIRET DosAllocSharedMem(void** base, const char* name, std::uint32_t size,
                         SharedBlockInit init) {
  try {
    std::string object_name;
    const APIRET rc = Prepare(base, name, size, &object_name);
    if (rc != NO_ERROR) return rc;
    return CreateBlock(base, object_name, size, init);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

APIRET DosGetNamedSharedMem(void** base, const char* name, std::uint32_t size) {
  try {
    std::string object_name;
    const APIRET rc = Prepare(base, name, size, &object_name);
    if (rc != NO_ERROR) return rc;
    return OpenBlock(base, object_name, size);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

APIRET OpenOrCreateSharedMem(void** base, const char* name, std::uint32_t size,
                             SharedBlockInit init) {
  try {
    std::string object_name;
    APIRET rc = Prepare(base, name, size, &object_name);
    for (int attempt = 0; rc == NO_ERROR && attempt < kRaceAttempts; ++attempt) {
      rc = OpenBlock(base, object_name, size);
      if (rc != ERROR_FILE_NOT_FOUND) return rc;
      rc = CreateBlock(base, object_name, size, init);
      if (rc != ERROR_ALREADY_EXISTS) return rc;
      rc = NO_ERROR;  // another creator won: open its block
    }
    return rc == NO_ERROR ? ERROR_ALREADY_EXISTS : rc;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

APIRET DosFreeMem(void* base) {
  std::size_t size = 0;
  if (base == nullptr || !Forget(base, &size)) return ERROR_INVALID_ADDRESS;
  munmap(base, size);
  return NO_ERROR;
}

APIRET RemoveSharedMem(const char* name) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    const std::string object_name = SharedObjectName(name);
    if (!UsableName(object_name)) return ERROR_INVALID_PARAMETER;
    if (shm_unlink(object_name.c_str()) == 0) return NO_ERROR;
    return OpenError(errno);
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace platform
