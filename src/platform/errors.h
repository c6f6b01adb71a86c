/*
 * Compile-time constants alone, declared inline so that all the sources including them share one
 * definition. They travel either as an APIRET result or as the calling thread's last error, where
 * NO_ERROR stands for success. Because the numbers are compared by callers, a value must not be
 * changed or reused for another meaning.
 */
#pragma once
// Return codes of the platform layer. The values are those of the interfaces
// the package was written against (OS/2 control program and Win32), so code
// above the layer can compare them as it always has.
#include <cstdint>

namespace platform {

using APIRET = std::uint32_t;

inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
// Also what FileErrorOf answers for an errno it does not list, so it does not prove that
// permissions were the cause.
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_NOT_SAME_DEVICE = 17;
inline constexpr APIRET ERROR_NO_MORE_FILES = 18;
inline constexpr APIRET ERROR_SHARING_VIOLATION = 32;
inline constexpr APIRET ERROR_HANDLE_EOF = 38;
inline constexpr APIRET ERROR_NOT_SUPPORTED = 50;
// FileErrorOf turns EEXIST into ERROR_ALREADY_EXISTS, not into this code.
inline constexpr APIRET ERROR_FILE_EXISTS = 80;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_SEM_OWNER_DIED = 105;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
// Covers an exceeded quota or file size limit too, and a write that takes no bytes.
inline constexpr APIRET ERROR_DISK_FULL = 112;
inline constexpr APIRET ERROR_NEGATIVE_SEEK = 131;
inline constexpr APIRET ERROR_DIR_NOT_EMPTY = 145;
inline constexpr APIRET ERROR_BAD_PATHNAME = 161;
inline constexpr APIRET ERROR_BUSY = 170;
inline constexpr APIRET ERROR_ALREADY_EXISTS = 183;
inline constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_MORE_DATA = 234;
inline constexpr APIRET ERROR_NO_MORE_ITEMS = 259;
inline constexpr APIRET ERROR_DIRECTORY = 267;
inline constexpr APIRET ERROR_DUPLICATE_NAME = 285;
inline constexpr APIRET ERROR_NOT_OWNER = 288;
inline constexpr APIRET ERROR_ALREADY_POSTED = 299;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
inline constexpr APIRET ERROR_SEM_BUSY = 301;
inline constexpr APIRET ERROR_INVALID_ADDRESS = 487;
inline constexpr APIRET ERROR_TIMEOUT = 640;
inline constexpr APIRET ERROR_BADDB = 1009;
inline constexpr APIRET ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr APIRET ERROR_KEY_DELETED = 1018;

}  // namespace platform
