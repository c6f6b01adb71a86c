#pragma once
// The registry's storage: one SQLite connection per process, kept open
// between calls with its statements prepared once, and one transaction per
// call (or per RegistryCall). Every statement binds its parameters.
// Internal to the layer.
//
//   keys(id, parent, name)               the four roots have parent NULL
//   key_values(id, key_id, name, type, data)
//
// Names compare with NOCASE (ASCII folding); key ids are never reused
// (AUTOINCREMENT), so a handle to a deleted key never reaches a new one.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/registry.h"

struct sqlite3;
struct sqlite3_stmt;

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

// The statements a connection prepares once, on first use.
enum class Sql {
  kExists, kFindChild, kInsertChild, kSubkeyIds, kSubkeyName, kValueIds, kValueRow,
  kSubkeyInfo, kValueInfo, kUpsertValue, kDeleteValue, kHasSubkeys, kDeleteKey,
  kEmptyValues, kEmptySubkeys, kDataVersion,
  kBegin, kBeginImmediate, kCommit, kRollback, kSavepoint, kRelease, kRollbackTo,
  kCount
};

// The row ids of one key's subkeys or values in enumeration order, read once
// and used by the following calls while PRAGMA data_version says no other
// connection has committed since. The connection's own writes drop it.
struct Snapshot {
  KeyId key = kNoKey;
  std::int64_t data_version = -1;
  std::vector<std::int64_t> ids;
};

// An open database. It belongs to the process that opened it: SQLite's
// locks do not pass to a child, so after fork the child opens its own.
struct Connection {
  sqlite3* db = nullptr;
  bool read_only = false;
  // False for a connection given up because its file was made read-only:
  // closing must not write into it.
  bool checkpoint_on_close = true;
  std::string file;
  std::uint64_t device = 0, inode = 0;
  long owner = 0;  // the process id
  std::array<sqlite3_stmt*, static_cast<std::size_t>(Sql::kCount)> statements{};
  Snapshot values, subkeys;

  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  void DropSnapshots() { values = {}, subkeys = {}; }
};

APIRET FromSqlite(int rc);
// Runs one cached statement that returns no rows.
APIRET RunSql(Connection& connection, Sql sql);
// Commits a write transaction; the tests' hook runs first.
APIRET CommitWrite(Connection& connection);
// Sees that the file holds our schema, making it in an empty file.
APIRET EnsureSchema(Connection& connection);

// The statements of one open transaction. Each answers NO_ERROR or the
// mapped SQLite failure.
class Store {
 public:
  explicit Store(Connection& connection) : connection_(connection) {}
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
  APIRET CurrentSnapshot(Sql list, KeyId key, Snapshot& snapshot);
  Connection& connection_;
};

enum class Access { kRead, kWrite };

// Runs `body` in one transaction on the database `file`, creating the file
// when missing; inside a RegistryCall of this thread, in the call's
// transaction. A write commits only when `body` answers NO_ERROR; anything
// else rolls it back.
APIRET Transact(const std::string& file, Access access, const std::function<APIRET(Store&)>& body);

// Opens the file as Transact does and reports its state.
RegistryState Inspect(const std::string& file, std::string* detail);

// The RegistryCall of this thread: Begin answers false when one is already
// open (the new one joins it and must not end it).
bool BeginCall(Access access);
void EndCall();

}  // namespace platform::registry
