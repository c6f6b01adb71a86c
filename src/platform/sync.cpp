// Mutex and event semaphores on process-shared primitives; see sync.h.
#include "platform/sync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <new>

#include "platform/shm.h"

namespace platform {
namespace {

constexpr std::uint32_t kMutexMagic = 0x4b4d5458;  // "KMTX"
constexpr std::uint32_t kEventMagic = 0x4b455654;  // "KEVT"
// Bump when a layout changes, so old and new builds refuse each other's
// objects instead of misreading them.
constexpr std::uint32_t kLayoutVersion = 1;

// The layouts are plain data: a block mapped in from another process holds
// them without any constructor having run here. Fields touched outside the
// mutex are accessed through std::atomic_ref.
struct MutexData {
  std::uint32_t magic;
  std::uint32_t version;
  // (pid << 32 | tid) of the holding thread, 0 when free. A thread finds its
  // own id here only when it holds the mutex, so the nesting check needs no
  // lock.
  alignas(8) std::uint64_t owner;
  std::uint32_t nesting;  // only the holder touches it
  pthread_mutex_t mutex;
};

struct EventData {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t posted;      // read by waiters without the mutex
  std::uint32_t wake_count;  // futex word, bumped by every post
  std::uint32_t post_count;  // under the mutex
  pthread_mutex_t mutex;     // makes post and reset atomic with each other
};

std::atomic_ref<std::uint64_t> Owner(MutexData& data) {
  return std::atomic_ref<std::uint64_t>(data.owner);
}

std::atomic_ref<std::uint32_t> Word(std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(word);
}

std::uint64_t CallerId() {
  return static_cast<std::uint64_t>(getpid()) << 32 |
         static_cast<std::uint32_t>(gettid());
}

bool OwnedByThisProcess(std::uint64_t owner) {
  return owner >> 32 == static_cast<std::uint64_t>(getpid());
}

timespec DeadlineAfter(std::uint32_t timeout_ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000L;
  if (deadline.tv_nsec >= 1'000'000'000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  return deadline;
}

// Robust, so a holder that dies hands the mutex on with EOWNERDEAD instead
// of blocking everyone for good. Error checking makes a stray unlock by a
// thread that does not hold it fail rather than corrupt the lock.
void InitRobustMutex(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// 0 or EOWNERDEAD when the caller now holds the mutex.
int LockMutex(pthread_mutex_t* mutex, std::uint32_t timeout_ms) {
  if (timeout_ms == SEM_INDEFINITE_WAIT) return pthread_mutex_lock(mutex);
  if (timeout_ms == SEM_IMMEDIATE_RETURN) return pthread_mutex_trylock(mutex);
  const timespec deadline = DeadlineAfter(timeout_ms);
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
}

void InitMutexData(MutexData* data, bool shared) {
  InitRobustMutex(&data->mutex, shared);
  data->version = kLayoutVersion;
  data->magic = kMutexMagic;
}

void InitEventData(EventData* data, bool shared, bool posted) {
  InitRobustMutex(&data->mutex, shared);
  data->posted = posted ? 1 : 0;
  data->post_count = posted ? 1 : 0;
  data->version = kLayoutVersion;
  data->magic = kEventMagic;
}

void InitSharedMutex(void* block, std::size_t) {
  InitMutexData(static_cast<MutexData*>(block), true);
}
void InitSharedEventReset(void* block, std::size_t) {
  InitEventData(static_cast<EventData*>(block), true, false);
}
void InitSharedEventPosted(void* block, std::size_t) {
  InitEventData(static_cast<EventData*>(block), true, true);
}

// ---------------------------------------------------------------------------
// Named objects

enum class Access { kCreate, kOpen, kOpenOrCreate };

APIRET MapNamed(const char* name, Access access, std::uint32_t size,
                SharedBlockInit init, void** block) {
  switch (access) {
    case Access::kCreate: {
      const APIRET rc = DosAllocSharedMem(block, name, size, init);
      return rc == ERROR_ALREADY_EXISTS ? ERROR_DUPLICATE_NAME : rc;
    }
    case Access::kOpen: {
      const APIRET rc = DosGetNamedSharedMem(block, name, size);
      return rc == ERROR_FILE_NOT_FOUND ? ERROR_SEM_NOT_FOUND : rc;
    }
    case Access::kOpenOrCreate:
      break;
  }
  return OpenOrCreateSharedMem(block, name, size, init);
}

// Maps a named semaphore and checks that it is one of the expected kind.
template <typename Data>
APIRET MapSemaphore(const char* name, Access access, SharedBlockInit init,
                    std::uint32_t magic, Data** data) {
  void* block = nullptr;
  const APIRET rc = MapNamed(name, access, sizeof(Data), init, &block);
  if (rc != NO_ERROR) return rc;
  Data* mapped = static_cast<Data*>(block);
  if (mapped->magic != magic || mapped->version != kLayoutVersion) {
    DosFreeMem(block);
    return ERROR_ACCESS_DENIED;
  }
  *data = mapped;
  return NO_ERROR;
}

}  // namespace

// Per-process handle records; `named` tells a mapping from private memory.
struct MutexSem {
  MutexData* data;
  bool named;
};

struct EventSem {
  EventData* data;
  bool named;
};

namespace {

// ---------------------------------------------------------------------------
// Handle records

template <typename Record, typename Data>
APIRET MakeRecord(Data* data, bool named, Record** handle) {
  *handle = new (std::nothrow) Record{data, named};
  if (*handle != nullptr) return NO_ERROR;
  if (named) {
    DosFreeMem(data);
  } else {
    delete data;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

template <typename Record>
void DisposeRecord(Record* handle) {
  if (handle->named) {
    DosFreeMem(handle->data);
  } else {
    delete handle->data;
  }
  delete handle;
}

APIRET MakeMutex(const char* name, Access access, HMTX* handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  MutexData* data = nullptr;
  if (name == nullptr) {
    if (access == Access::kOpen) return ERROR_INVALID_PARAMETER;
    data = new (std::nothrow) MutexData{};
    if (data == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    InitMutexData(data, false);
    return MakeRecord(data, false, handle);
  }
  const APIRET rc =
      MapSemaphore(name, access, InitSharedMutex, kMutexMagic, &data);
  return rc == NO_ERROR ? MakeRecord(data, true, handle) : rc;
}

APIRET MakeEvent(const char* name, Access access, bool posted, HEV* handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  EventData* data = nullptr;
  if (name == nullptr) {
    if (access == Access::kOpen) return ERROR_INVALID_PARAMETER;
    data = new (std::nothrow) EventData{};
    if (data == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    InitEventData(data, false, posted);
    return MakeRecord(data, false, handle);
  }
  const SharedBlockInit init = posted ? InitSharedEventPosted : InitSharedEventReset;
  const APIRET rc = MapSemaphore(name, access, init, kEventMagic, &data);
  return rc == NO_ERROR ? MakeRecord(data, true, handle) : rc;
}

// ---------------------------------------------------------------------------
// Event internals

// Waiters sleep on a futex word rather than a pthread condition variable:
// glibc's process-shared condition variable keeps counts of its waiters in
// the shared object, and a waiter killed while blocked leaves them set, after
// which a later broadcast waits for it forever. A dead futex waiter leaves
// nothing behind.
int FutexWait(std::uint32_t* word, std::uint32_t expected,
              const timespec* deadline) {
  // WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so wakeups by
  // signals or stray wakes need no recomputation of the time left.
  const long rc = syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected,
                          deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
  return rc == 0 ? 0 : errno;
}

void FutexWakeAll(std::uint32_t* word) {
  syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// A process killed inside post or reset leaves the mutex to the next caller;
// the flag is one word and the count only a statistic, so both are usable
// as they stand.
bool LockEvent(EventData& data) {
  const int rc = pthread_mutex_lock(&data.mutex);
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&data.mutex);
  return rc == 0 || rc == EOWNERDEAD;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mutex semaphores

APIRET DosCreateMutexSem(const char* name, HMTX* handle, bool owned) {
  const APIRET rc = MakeMutex(name, Access::kCreate, handle);
  if (rc != NO_ERROR || !owned) return rc;
  // Another process can take it first only by opening the name in the
  // instant after it appears; the creator then waits its turn.
  DosRequestMutexSem(*handle, SEM_INDEFINITE_WAIT);
  return NO_ERROR;
}

APIRET DosOpenMutexSem(const char* name, HMTX* handle) {
  return MakeMutex(name, Access::kOpen, handle);
}

APIRET OpenOrCreateMutexSem(const char* name, HMTX* handle) {
  return MakeMutex(name, Access::kOpenOrCreate, handle);
}

APIRET DosRequestMutexSem(HMTX handle, std::uint32_t timeout_ms) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  MutexData& data = *handle->data;
  const std::uint64_t caller = CallerId();
  int rc = 0;
  if (Owner(data).load(std::memory_order_relaxed) == caller) {
    // The id may be that of a dead thread whose tid this one now has; the
    // lock itself knows whether this thread holds it.
    rc = pthread_mutex_trylock(&data.mutex);
    if (rc == EDEADLK || rc == EBUSY) {
      ++data.nesting;
      return NO_ERROR;
    }
  } else {
    rc = LockMutex(&data.mutex, timeout_ms);
  }
  if (rc == ETIMEDOUT || rc == EBUSY) return ERROR_TIMEOUT;
  if (rc != 0 && rc != EOWNERDEAD) return ERROR_INVALID_HANDLE;
  // The dead holder's owner and nesting are stale; they are replaced here.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&data.mutex);
  data.nesting = 1;
  Owner(data).store(caller, std::memory_order_relaxed);
  return rc == EOWNERDEAD ? ERROR_SEM_OWNER_DIED : NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX handle) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  MutexData& data = *handle->data;
  if (Owner(data).load(std::memory_order_relaxed) != CallerId()) {
    return ERROR_NOT_OWNER;
  }
  if (--data.nesting > 0) return NO_ERROR;
  Owner(data).store(0, std::memory_order_relaxed);
  return pthread_mutex_unlock(&data.mutex) == 0 ? NO_ERROR : ERROR_NOT_OWNER;
}

APIRET DosCloseMutexSem(HMTX handle) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  MutexData& data = *handle->data;
  // A held robust mutex is linked into its holder thread's robust list, so
  // its memory must not go away while held by a thread of this process.
  const std::uint64_t owner = Owner(data).load(std::memory_order_relaxed);
  if (owner == CallerId()) {
    data.nesting = 1;
    DosReleaseMutexSem(handle);
  } else if (OwnedByThisProcess(owner)) {
    return ERROR_SEM_BUSY;
  }
  DisposeRecord(handle);
  return NO_ERROR;
}

// ---------------------------------------------------------------------------
// Event semaphores

APIRET DosCreateEventSem(const char* name, HEV* handle, bool posted) {
  return MakeEvent(name, Access::kCreate, posted, handle);
}

APIRET DosOpenEventSem(const char* name, HEV* handle) {
  return MakeEvent(name, Access::kOpen, false, handle);
}

APIRET OpenOrCreateEventSem(const char* name, HEV* handle) {
  return MakeEvent(name, Access::kOpenOrCreate, false, handle);
}

APIRET DosPostEventSem(HEV handle) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  EventData& data = *handle->data;
  if (!LockEvent(data)) return ERROR_INVALID_HANDLE;
  const bool was_posted = Word(data.posted).exchange(1) != 0;
  if (data.post_count != UINT32_MAX) ++data.post_count;
  Word(data.wake_count).fetch_add(1, std::memory_order_release);
  pthread_mutex_unlock(&data.mutex);
  // Woken even when already posted: a poster killed before its wake would
  // otherwise leave sleepers behind a posted flag.
  FutexWakeAll(&data.wake_count);
  return was_posted ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV handle, std::uint32_t* post_count) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  EventData& data = *handle->data;
  if (!LockEvent(data)) return ERROR_INVALID_HANDLE;
  const bool was_posted = Word(data.posted).exchange(0) != 0;
  const std::uint32_t count = data.post_count;
  data.post_count = 0;
  pthread_mutex_unlock(&data.mutex);
  if (post_count != nullptr) *post_count = count;
  return was_posted ? NO_ERROR : ERROR_ALREADY_RESET;
}

APIRET DosWaitEventSem(HEV handle, std::uint32_t timeout_ms) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  EventData& data = *handle->data;
  // A post after this point changes wake_count, so the futex wait cannot
  // miss it, and a waiter is released by a post even when a reset follows
  // before it runs again.
  const std::uint32_t start = Word(data.wake_count).load(std::memory_order_acquire);
  if (Word(data.posted).load(std::memory_order_acquire) != 0) return NO_ERROR;
  if (timeout_ms == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
  const timespec deadline = DeadlineAfter(timeout_ms);
  const timespec* limit = timeout_ms == SEM_INDEFINITE_WAIT ? nullptr : &deadline;
  for (;;) {
    const int rc = FutexWait(&data.wake_count, start, limit);
    if (Word(data.wake_count).load(std::memory_order_acquire) != start ||
        Word(data.posted).load(std::memory_order_acquire) != 0) {
      return NO_ERROR;
    }
    if (rc == ETIMEDOUT) return ERROR_TIMEOUT;
    if (rc != 0 && rc != EAGAIN && rc != EINTR) return ERROR_INVALID_HANDLE;
  }
}

APIRET DosCloseEventSem(HEV handle) {
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  DisposeRecord(handle);
  return NO_ERROR;
}

APIRET RemoveSemaphoreName(const char* name) {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  const APIRET rc = RemoveSharedMem(name);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SEM_NOT_FOUND : rc;
}

}  // namespace platform
