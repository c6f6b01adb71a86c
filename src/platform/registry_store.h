#pragma once
// The registry's storage: one SQLite connection per call, one transaction
// per call, every statement with bound parameters. Internal to the layer.
//
//   keys(id, parent, name)               the four roots have parent NULL
//   key_values(id, key_id, name, type, data)
//
// Names compare with NOCASE (ASCII folding); key ids are never reused
// (AUTOINCREMENT), so a handle to a deleted key never reaches a new one.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/registry.h"

struct sqlite3;

namespace platform::registry {

using KeyId = std::int64_t;
inline constexpr KeyId kNoKey = 0;

// Row ids of the root keys, fixed when the database is made (1 to 4);
// kNoKey for any other handle.
KeyId RootId(HKEY root);
inline bool IsRootId(KeyId key) { return key >= 1 && key <= 4; }

struct ValueRow {
  std::string name;
  std::uint32_t type = REG_NONE;
  std::string data;
};

struct KeyInfo {
  std::uint32_t subkeys = 0, max_subkey_length = 0;
  std::uint32_t values = 0, max_value_name_length = 0, max_value_length = 0;
};

// The statements of one open transaction. Each answers NO_ERROR or the
// mapped SQLite failure.
class Store {
 public:
  explicit Store(sqlite3* db) : db_(db) {}
  APIRET Exists(KeyId key, bool& exists);
  // `child` is kNoKey when there is no such subkey.
  APIRET FindChild(KeyId parent, std::string_view name, KeyId& child);
  APIRET CreateChild(KeyId parent, std::string_view name, KeyId& child);
  APIRET SubkeyAt(KeyId parent, std::uint32_t index, std::optional<std::string>& name);
  APIRET ValueAt(KeyId key, std::uint32_t index, std::optional<ValueRow>& value);
  APIRET QueryInfo(KeyId key, KeyInfo& info);
  APIRET SetValue(KeyId key, std::string_view name, std::uint32_t type, std::string_view data);
  // ERROR_FILE_NOT_FOUND when there is no such value.
  APIRET DeleteValue(KeyId key, std::string_view name);
  APIRET HasSubkeys(KeyId key, bool& has);
  // The key with everything below it.
  APIRET DeleteKey(KeyId key);
  // The values and subkeys of the key, which stays.
  APIRET EmptyKey(KeyId key);

 private:
  sqlite3* db_;
};

enum class Access { kRead, kWrite };

// Runs `body` in one transaction on the database `file`, creating the file
// when missing. A write commits only when `body` answers NO_ERROR; anything
// else rolls back.
APIRET Transact(const std::string& file, Access access, const std::function<APIRET(Store&)>& body);

// Opens the file as Transact does and reports its state.
RegistryState Inspect(const std::string& file, std::string* detail);

}  // namespace platform::registry
