#pragma once
// The registry with the meanings of the Win32 registry interface, kept in a
// SQLite database: $KORVAN_REGISTRY when set, else
// $XDG_CONFIG_HOME/korvan/registry.db (~/.config/korvan/registry.db by
// default), created with its directory on first use. A new database gets the
// four root keys and the current user's shell-folders key, filled from the
// XDG user directories.
//
// Key and value names compare without regard to ASCII case and keep the case
// they were created with. A name ends at its first NUL; value data is bytes
// of any content. Subkeys enumerate in name order (ASCII case folded), values
// in the order they were created; overwriting a value keeps its place.
//
// Every call is one transaction (or a RegistryCall is), so several processes
// may use the database at once, and a process killed part-way leaves it as
// it was before the call. A call sees every change other processes committed
// before it began. The process keeps one connection open for all its calls
// (opened afresh after fork, or when the file was replaced or its write bit
// changed); its threads take turns on it.
// A database file whose owner write bit is clear is opened read-only: reads
// work, writes answer ERROR_ACCESS_DENIED. A file that is not a registry
// database answers ERROR_BADDB and is never changed.
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace platform {

using HKEY = std::uint32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0xFFFFFFECu;
inline constexpr HKEY HKEY_USERS = 0xFFFFFFEDu;
inline constexpr HKEY HKEY_CURRENT_USER = 0xFFFFFFEEu;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0xFFFFFFEFu;

// Access masks are accepted and not checked: the database has one owner.
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003Fu;
inline constexpr std::uint32_t KEY_READ = 0x20019u;

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// Bytes of one key name. Every key name then fits the 1024-byte buffers the
// package enumerates with, so no key can end an enumeration early.
inline constexpr std::size_t kKeyNameLimit = 1023;

// Sub key paths are backslash-separated names: a run of backslashes
// separates once, trailing ones are ignored, a leading one is
// ERROR_BAD_PATHNAME. An empty or null sub key names `key` itself.
// A missing key answers ERROR_FILE_NOT_FOUND.
APIRET RegOpenKeyEx(HKEY key, const char* sub_key, std::uint32_t options, std::uint32_t access,
                    HKEY* result);

// Opens the key, creating it and its missing parents. The class, options
// and security attributes are accepted and ignored (no key is volatile).
// `disposition` may be null. A name longer than kKeyNameLimit is
// ERROR_INVALID_PARAMETER.
APIRET RegCreateKeyEx(HKEY key, const char* sub_key, std::uint32_t reserved,
                      const char* class_name, std::uint32_t options, std::uint32_t access,
                      const void* security, HKEY* result, std::uint32_t* disposition);

// Closing a root handle succeeds and does nothing.
APIRET RegCloseKey(HKEY key);

// The name of subkey `index` (from 0), zero-terminated in `name` of `size`
// bytes. ERROR_MORE_DATA when it does not fit, ERROR_NO_MORE_ITEMS past the
// last.
APIRET RegEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t size);

// Value `index` (from 0). `*name_size` is the name buffer's size in bytes on
// entry and the name's length (without its zero) on return; `*data_size` the
// data buffer's size and then the data's length. `type`, `data` and
// `data_size` may be null (a null `data` only asks for the size). When
// either buffer is too small: ERROR_MORE_DATA, the buffers untouched and
// `*data_size` the length needed. ERROR_NO_MORE_ITEMS past the last value.
APIRET RegEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* name_size,
                    std::uint32_t* reserved, std::uint32_t* type, unsigned char* data,
                    std::uint32_t* data_size);

// Counts and longest lengths (names without their zero) of the key's
// subkeys and values; each pointer may be null. The class, security
// descriptor and write time of the Win32 call are not kept.
APIRET RegQueryInfoKey(HKEY key, std::uint32_t* subkeys, std::uint32_t* max_subkey_length,
                       std::uint32_t* values, std::uint32_t* max_value_name_length,
                       std::uint32_t* max_value_length);

// Sets the value (a null or empty name is the key's default value) to the
// bytes and type given, as they are: a string's terminating zero is part of
// `size` when the caller counts it.
APIRET RegSetValueEx(HKEY key, const char* value_name, std::uint32_t reserved, std::uint32_t type,
                     const unsigned char* data, std::uint32_t size);

// Deletes the subkey (an empty one: `key` itself) with its values. A key
// that has subkeys is refused with ERROR_ACCESS_DENIED, as on Windows NT;
// a root key always is.
APIRET RegDeleteKey(HKEY key, const char* sub_key);

// Deletes the subkey (an empty one: the values and subkeys of `key`, which
// stays) with everything below it, in one transaction.
APIRET RegDeleteTree(HKEY key, const char* sub_key);

APIRET RegDeleteValue(HKEY key, const char* value_name);

// Makes the calls this thread makes while it lives one transaction, on the
// database of the first of them: its reads see one state of the database,
// its writes are made together or, when the commit at its end fails, not at
// all. A write call inside it that fails leaves nothing behind, as on its
// own. Calls of other threads wait until it ends. A RegistryCall inside
// another joins it. kWrites takes the write lock at its first call; writes
// inside a kReads call may fail with ERROR_BUSY while another process writes.
class RegistryCall {
 public:
  enum Kind { kReads, kWrites };
  explicit RegistryCall(Kind kind);
  ~RegistryCall();
  RegistryCall(const RegistryCall&) = delete;
  RegistryCall& operator=(const RegistryCall&) = delete;

 private:
  bool outermost_;
};

// --- The database file ------------------------------------------------------

// The file that the calls use now; empty (and every call fails) when
// neither variable is set and there is no home directory.
std::string RegistryFileName();

enum class RegistryState {
  kUsable,       // opened (or created) for reading and writing
  kReadOnly,     // a registry database that can only be read
  kNotDatabase,  // not a SQLite database, or one of another program
  kUnavailable,  // cannot be opened or created (missing directory rights, ...)
};

// Opens the database as a call would, creating it when missing, and says
// how usable it is. `detail` receives SQLite's or the system's message.
RegistryState CheckRegistry(std::string* detail = nullptr);

}  // namespace platform
