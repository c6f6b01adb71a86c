#pragma once
// Named shared memory. OS/2 named blocks ("\SHAREMEM\KORVANP") become POSIX
// shared memory objects private to the user ("/korvan-<uid>-SHAREMEM.KORVANP",
// mode 0600). A block appears under its name only once it is sized, reserved
// and initialised: it is built under a temporary name and then linked, so no
// process ever maps a half-made block. An object found under the name is used
// only when it belongs to this user, has mode 0600 and the expected size;
// anything else there (a planted or stale object) is refused, never used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace platform {

// The POSIX object name standing in for a name of the original system:
// leading backslash dropped, the other backslashes become dots, and the
// prefix "/korvan-<uid>-" put in front, or "/korvan-<uid>-<instance>-"
// when $KORVAN_INSTANCE is set (characters other than letters, digits, "_"
// and "-" in it become "_").
std::string SharedObjectName(std::string_view original_name);

// Fills a block that is being created, before any other process can see it.
// The block arrives zero-filled.
using SharedBlockInit = void (*)(void* block, std::size_t size);

// Creates the named block; ERROR_ALREADY_EXISTS when the name is taken.
APIRET DosAllocSharedMem(void** base, const char* name, std::uint32_t size,
                         SharedBlockInit init = nullptr);
// Opens an existing named block of the given size; ERROR_FILE_NOT_FOUND when
// there is none, ERROR_ACCESS_DENIED when the object there fails the checks.
APIRET DosGetNamedSharedMem(void** base, const char* name, std::uint32_t size);
// Opens the named block, or creates it when it is missing (a race with
// another creator is resolved by opening the winner's block).
APIRET OpenOrCreateSharedMem(void** base, const char* name, std::uint32_t size,
                             SharedBlockInit init = nullptr);
// Unmaps a block mapped by the calls above; the name stays.
// ERROR_INVALID_ADDRESS for an address they did not map.
APIRET DosFreeMem(void* base);
// Removes the name (test clean-up and starting a store afresh).
APIRET RemoveSharedMem(const char* name);

}  // namespace platform
