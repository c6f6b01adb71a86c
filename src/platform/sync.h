#pragma once
// Named mutex and event semaphores shared between processes.
//
// Each named semaphore is a small POSIX shared memory object (named as in
// shm.h) holding process-shared primitives. Mutexes are robust: when the
// holder dies, the next request gets the mutex with ERROR_SEM_OWNER_DIED and
// must repair whatever the mutex guards before releasing it. Events are
// manual-reset: a flag and a post counter that waiters sleep on (a futex; a
// process-shared condition variable hangs for good once a waiter is killed
// while blocked on it). A null name makes a private semaphore of this
// process.
#include <cstdint>

#include "platform/errors.h"

namespace platform {

struct MutexSem;
struct EventSem;
using HMTX = MutexSem*;
using HEV = EventSem*;

inline constexpr std::uint32_t SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
inline constexpr std::uint32_t SEM_IMMEDIATE_RETURN = 0;

// ERROR_DUPLICATE_NAME when the name exists.
APIRET DosCreateMutexSem(const char* name, HMTX* handle, bool owned);
// ERROR_SEM_NOT_FOUND when there is no such semaphore.
APIRET DosOpenMutexSem(const char* name, HMTX* handle);
APIRET OpenOrCreateMutexSem(const char* name, HMTX* handle);
// NO_ERROR, ERROR_TIMEOUT, or ERROR_SEM_OWNER_DIED (the caller now owns it).
// Requests by the owning thread nest, as on OS/2.
APIRET DosRequestMutexSem(HMTX handle, std::uint32_t timeout_ms);
// ERROR_NOT_OWNER when the calling thread does not hold it.
APIRET DosReleaseMutexSem(HMTX handle);
// Releases the mutex first when the caller holds it; ERROR_SEM_BUSY while
// another thread of this process holds it.
APIRET DosCloseMutexSem(HMTX handle);

APIRET DosCreateEventSem(const char* name, HEV* handle, bool posted);
APIRET DosOpenEventSem(const char* name, HEV* handle);
APIRET OpenOrCreateEventSem(const char* name, HEV* handle);
// ERROR_ALREADY_POSTED when it was posted already (the post still counts).
APIRET DosPostEventSem(HEV handle);
// ERROR_ALREADY_RESET when it was not posted; the post count since the last
// reset goes to *post_count when given.
APIRET DosResetEventSem(HEV handle, std::uint32_t* post_count);
// NO_ERROR once posted, ERROR_TIMEOUT when the time ran out first.
APIRET DosWaitEventSem(HEV handle, std::uint32_t timeout_ms);
APIRET DosCloseEventSem(HEV handle);

// Removes a semaphore's name (test clean-up).
APIRET RemoveSemaphoreName(const char* name);

}  // namespace platform
