#pragma once
// Primitives of the stem-list store: blocks of shared memory whose size is
// known only to whoever made them (each list's items live in one, replaced
// by a bigger one as the list grows), and the hold that tells whether any
// live process still uses the store.
//
// The hold is an open-file-description lock on a small shared memory
// object: every process that loads the package keeps a shared lock on it
// until it ends, and the kernel drops the lock of a process that dies. A
// process that gets the lock exclusively is the only live user, so nothing
// it finds in the store belongs to anyone: it starts the store afresh.
#include <cstddef>
#include <cstdint>

#include "platform/errors.h"

namespace platform {

// Takes this process's hold on the store named `name` (an original-style
// name, as in shm.h). When no other live process holds it, `start_afresh`
// runs first, while no other process can take a hold. The hold lasts until
// the process ends. ERROR_ACCESS_DENIED when the object cannot be used.
APIRET HoldStore(const char* name, void (*start_afresh)());

// Creates a new block of `size` bytes, zero-filled and reserved, under the
// name; an old object left under the name is replaced.
APIRET CreateStoreBlock(const char* name, std::size_t size, void** base);
// Maps the whole of an existing block; its size goes to *size.
APIRET OpenStoreBlock(const char* name, void** base, std::size_t* size);
// Unmaps a block mapped by the calls above.
void CloseStoreBlock(void* base, std::size_t size);
// Removes the name; mappings stay valid until they are closed.
void RemoveStoreBlock(const char* name);

}  // namespace platform
