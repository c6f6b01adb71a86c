/*
 * Keeps the registry tree as rows of two SQLite tables and answers each operation with prepared
 * statements on one Connection. A Store method borrows a cached Statement, binds its parameters,
 * steps it and maps the SQLite result through FromSqlite; the Statement's destructor makes the
 * cached one ready for its next use. Store methods open no transaction, so several of them can
 * share the one their caller began. EnsureSchema has to succeed on a connection before the cached
 * table statements can be prepared. Enumeration goes through row id lists kept in the Connection
 * from call to call.
 */
#include "platform/registry_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/registry_internal.h"
#include "platform/xdg.h"

namespace platform::registry {
namespace {

// Written to user_version when the schema is made; another value, or a
// database with tables but none of ours, is not a registry database.
constexpr int kSchemaVersion = 1;
constexpr const char* kSchema =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE key_values("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key_id, name));"
    "INSERT INTO keys(id, parent, name) VALUES"
    " (1, NULL, 'HKEY_CLASSES_ROOT'), (2, NULL, 'HKEY_CURRENT_USER'),"
    " (3, NULL, 'HKEY_LOCAL_MACHINE'), (4, NULL, 'HKEY_USERS');"
    "PRAGMA user_version = 1;";

// Indexed by Sql.
constexpr std::array<const char*, static_cast<std::size_t>(Sql::kCount)> kSqlText{
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT id FROM keys WHERE parent = ?1 AND name = ?2",
    "INSERT INTO keys(parent, name) VALUES (?1, ?2)",
    "SELECT id FROM keys WHERE parent = ?1 ORDER BY name",
    "SELECT name FROM keys WHERE id = ?1",
    "SELECT id FROM key_values WHERE key_id = ?1 ORDER BY id",
    "SELECT name, type, data FROM key_values WHERE id = ?1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
    " coalesce(max(length(data)), 0) FROM key_values WHERE key_id = ?1",
    // An upsert, not a replace: the value keeps its row, so its place in
    // the enumeration and the case of its name stay.
    "INSERT INTO key_values(key_id, name, type, data) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM key_values WHERE key_id = ?1 AND name = ?2",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    // Subkeys and values go with the key through the foreign keys' cascade.
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM key_values WHERE key_id = ?1",
    "DELETE FROM keys WHERE parent = ?1",
    "PRAGMA data_version",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT registry_call",
    "RELEASE registry_call",
    "ROLLBACK TO registry_call",
};

// A statement of the connection's cache, prepared on first use and reset
// when done with; or, given the text, one prepared for this use alone.
class Statement {
 public:
  // Borrows the slot of `sql`. Two live Statements for the same Sql on one connection would share
  // one cursor and reset each other, so uses of the same Sql must not overlap.
  Statement(Connection& connection, Sql sql) {
    // A reference, so the prepare below fills the cache itself. A failed prepare leaves the slot
    // null and the next use tries again.
    sqlite3_stmt*& cached = connection.statements[static_cast<std::size_t>(sql)];
    if (cached == nullptr)
      rc_ = sqlite3_prepare_v3(connection.db, kSqlText[static_cast<std::size_t>(sql)], -1,
                               SQLITE_PREPARE_PERSISTENT, &cached, nullptr);
    stmt_ = cached;
  }
  Statement(sqlite3* db, const char* sql) : owned_(true) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  // A cached statement goes back to its slot; one prepared from text ends here.
  ~Statement() {
    if (owned_) {
      sqlite3_finalize(stmt_);
    } else if (stmt_ != nullptr) {
      // A SELECT left on a row would keep its read open past this use. The result of the reset
      // only repeats a failure rc_ already holds.
      sqlite3_reset(stmt_);
      // Frees the copies SQLITE_TRANSIENT made, which a reset alone would keep.
      sqlite3_clear_bindings(stmt_);
    }
  }
  // A copy would finalize or reset the same statement a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // The first failure stays in rc_ and turns later binds and Step into no-ops, so a whole chain
  // needs one check at its end.
  Statement& Bind(int i, std::int64_t value) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  // SQLite copies the text and gets its length, so the view needs no terminator and may die before
  // Step.
  Statement& Bind(int i, std::string_view text) {
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
    return *this;
  }
  // An empty view may hold a null pointer, which sqlite3_bind_blob would store as NULL and the NOT
  // NULL on data would refuse. The zeroblob stores a blob of length 0 instead.
  Statement& BindBlob(int i, std::string_view bytes) {
    if (rc_ == SQLITE_OK)
      rc_ = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, i, 0)
                          : sqlite3_bind_blob(stmt_, i, bytes.data(),
                                              static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or a failure.
  int Step() {
    // SQLITE_ROW lets a loop go on to the next row. After SQLITE_DONE nothing is stepped, since
    // another step would start the statement over.
    if (rc_ == SQLITE_OK || rc_ == SQLITE_ROW) rc_ = sqlite3_step(stmt_);
    return rc_;
  }
  // Runs a statement that returns no rows.
  APIRET Run() { return Step() == SQLITE_DONE ? NO_ERROR : FromSqlite(rc_); }
  // Tells "no row" from an error: callers that did not get SQLITE_ROW return this, and SQLITE_DONE
  // counts as success.
  APIRET Failure() const { return rc_ == SQLITE_ROW || rc_ == SQLITE_DONE ? NO_ERROR : FromSqlite(rc_); }

  std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  // Copies the bytes, since SQLite's pointer ends with the next step or reset. Embedded nulls
  // survive, and a zero-length blob, for which SQLite gives a null pointer, becomes an empty
  // string.
  std::string Text(int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return bytes == nullptr ? std::string()
                            : std::string(bytes, static_cast<std::size_t>(
                                                     sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
  bool owned_ = false;
};

APIRET Exec(sqlite3* db, const char* sql) {
  return FromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

void (*before_commit)() = nullptr;

// stat follows symbolic links, so a link to a directory counts as one.
bool IsDirectoryPath(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct ShellFolder {
  const char* xdg_name;
  const char* value_name;
  bool always;  // written even when the directory does not exist (yet)
};
constexpr std::array kShellFolders{
    ShellFolder{"DESKTOP", "Desktop", true},
    ShellFolder{"DOCUMENTS", "Personal", true},
    ShellFolder{"MUSIC", "My Music", false},
    ShellFolder{"PICTURES", "My Pictures", false},
    ShellFolder{"VIDEOS", "My Video", false},
    ShellFolder{"TEMPLATES", "Templates", false},
    ShellFolder{"DOWNLOAD", "{374DE290-123F-4565-9164-39C4925E467B}", false},
};

APIRET FillShellFolders(Store& store) {
  // Each round passes `key` as parent by value and as child by reference, so CreateChild may
  // overwrite it while still holding the parent. After the loop it is the id of "Shell Folders".
  KeyId key = RootId(HKEY_CURRENT_USER);
  for (const char* name :
       {"Software", "Microsoft", "Windows", "CurrentVersion", "Explorer", "Shell Folders"})
    if (const APIRET rc = store.CreateChild(key, name, key); rc != NO_ERROR) return rc;
  for (const ShellFolder& folder : kShellFolders) {
    const std::string directory = GetUserDirectory(folder.xdg_name);
    if (directory.empty() || (!folder.always && !IsDirectoryPath(directory))) continue;
    std::string data = directory;
    // The terminator is part of the stored data: "/home/a" is written as 8 bytes.
    data.push_back('\0');
    if (const APIRET rc = store.SetValue(key, folder.value_name, REG_SZ, data); rc != NO_ERROR)
      return rc;
  }
  return NO_ERROR;
}

// Version 1 is our schema, 0 with no tables is an empty file, and any other pair is someone else's
// database.
struct SchemaState {
  int version = 0;
  int tables = 0;
};

APIRET ReadSchemaState(sqlite3* db, SchemaState& state) {
  Statement version(db, "PRAGMA user_version");
  if (version.Step() != SQLITE_ROW) return version.Failure();
  state.version = static_cast<int>(version.Int(0));
  // Counts every schema object, indexes included, so a file with anything in it is not taken for
  // empty.
  Statement tables(db, "SELECT count(*) FROM sqlite_schema");
  if (tables.Step() != SQLITE_ROW) return tables.Failure();
  state.tables = static_cast<int>(tables.Int(0));
  return NO_ERROR;
}

// Inside a write transaction, so that two processes making the database at
// once make it once.
APIRET CreateSchema(Connection& connection) {
  // Read again under the write lock, because another process may have made the schema after
  // EnsureSchema looked. The caller then commits a transaction that changed nothing.
  SchemaState state;
  if (const APIRET rc = ReadSchemaState(connection.db, state); rc != NO_ERROR) return rc;
  if (state.version == kSchemaVersion) return NO_ERROR;
  if (state.version != 0 || state.tables != 0) return ERROR_BADDB;
  // user_version is set within the transaction too, so a rollback takes back the version together
  // with the tables.
  if (const APIRET rc = Exec(connection.db, kSchema); rc != NO_ERROR) return rc;
  Store store(connection);
  return FillShellFolders(store);
}

APIRET DataVersion(Connection& connection, std::int64_t& version) {
  Statement pragma(connection, Sql::kDataVersion);
  if (pragma.Step() != SQLITE_ROW) return pragma.Failure();
  version = pragma.Int(0);
  return NO_ERROR;
}

}  // namespace

Connection::~Connection() {
  // Statements go before the connection they belong to. Slots never used are null, which
  // sqlite3_finalize ignores.
  for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  // A child of fork closes what it inherited without checkpointing: that
  // could remove the write-ahead log the parent still writes to. Nor is a
  // file made read-only written into.
  if (db != nullptr && (!checkpoint_on_close || owner != static_cast<long>(getpid())))
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close_v2(db);
}

APIRET FromSqlite(int rc) {
  // The low byte is the primary code, so extended codes fall in with their family:
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return NO_ERROR;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_BADDB;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG: return ERROR_INVALID_PARAMETER;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

APIRET RunSql(Connection& connection, Sql sql) { return Statement(connection, sql).Run(); }

// A failed commit may leave the transaction open, so the caller must roll back on any error, as
// EnsureSchema does.
APIRET CommitWrite(Connection& connection) {
  if (before_commit != nullptr) before_commit();
  return RunSql(connection, Sql::kCommit);
}

// A file another program made, or one that is not SQLite at all, is left
// exactly as it was.
APIRET EnsureSchema(Connection& connection) {
  SchemaState state;
  if (const APIRET rc = ReadSchemaState(connection.db, state); rc != NO_ERROR) return rc;
  // The usual case ends here without a write lock, also on a read-only connection.
  if (state.version == kSchemaVersion) return NO_ERROR;
  if (state.version != 0 || state.tables != 0) return ERROR_BADDB;
  if (connection.read_only) return ERROR_ACCESS_DENIED;
  // Must come before BEGIN, since SQLite cannot switch to WAL inside a transaction, and after the
  // checks above, since it changes the file. The result is not looked at: if the switch fails, the
  // schema is made in the current journal mode.
  Exec(connection.db, "PRAGMA journal_mode = WAL");
  if (const APIRET rc = RunSql(connection, Sql::kBeginImmediate); rc != NO_ERROR) return rc;
  APIRET rc = CreateSchema(connection);
  if (rc == NO_ERROR) rc = CommitWrite(connection);
  if (rc != NO_ERROR) RunSql(connection, Sql::kRollback);
  return rc;
}

// These ids must match the rows kSchema inserts.
KeyId RootId(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return 1;
    case HKEY_CURRENT_USER: return 2;
    case HKEY_LOCAL_MACHINE: return 3;
    case HKEY_USERS: return 4;
    default: return kNoKey;
  }
}

// `exists` is also false when the query fails, so the returned code has to be checked first.
APIRET Store::Exists(KeyId key, bool& exists) {
  Statement select(connection_, Sql::kExists);
  exists = select.Bind(1, key).Step() == SQLITE_ROW;
  return select.Failure();
}

// The name column's NOCASE decides the match, so "software" finds "Software".
APIRET Store::FindChild(KeyId parent, std::string_view name, KeyId& child) {
  Statement select(connection_, Sql::kFindChild);
  child = select.Bind(1, parent).Bind(2, name).Step() == SQLITE_ROW ? select.Int(0) : kNoKey;
  return select.Failure();
}

APIRET Store::CreateChild(KeyId parent, std::string_view name, KeyId& child) {
  // An existing subkey is returned as it is and keeps the case of its name. The lookup and the
  // insert need one write transaction around them, or another process could add the name in
  // between.
  if (const APIRET rc = FindChild(parent, name, child); rc != NO_ERROR || child != kNoKey)
    return rc;
  Statement insert(connection_, Sql::kInsertChild);
  if (const APIRET rc = insert.Bind(1, parent).Bind(2, name).Run(); rc != NO_ERROR) return rc;
  // `id` is the table's INTEGER PRIMARY KEY and so the rowid; it must be read before any other
  // insert on this connection.
  child = sqlite3_last_insert_rowid(connection_.db);
  return NO_ERROR;
}

// An enumeration reads the key's row ids once; each item then costs one
// lookup by id, so a walk over n items is not n scans to an OFFSET.
APIRET Store::CurrentSnapshot(Sql list, KeyId key, Snapshot& snapshot) {
  std::int64_t version = 0;
  if (const APIRET rc = DataVersion(connection_, version); rc != NO_ERROR) return rc;
  // data_version does not move for this connection's own commits, so after those the lists must be
  // dropped with DropSnapshots.
  if (snapshot.key == key && snapshot.data_version == version) return NO_ERROR;
  snapshot = {};
  Statement select(connection_, list);
  select.Bind(1, key);
  while (select.Step() == SQLITE_ROW) snapshot.ids.push_back(select.Int(0));
  if (const APIRET rc = select.Failure(); rc != NO_ERROR) {
    // A list cut short by an error must not pass for the whole; an empty Snapshot matches no real
    // key.
    snapshot = {};
    return rc;
  }
  // Set only once the list is complete, which is what makes it valid for the next call.
  snapshot.key = key;
  snapshot.data_version = version;
  return NO_ERROR;
}

// NO_ERROR with `name` unset marks the end. With ids {5, 9}, index 1 reads row 9 and index 2 finds
// nothing.
APIRET Store::SubkeyAt(KeyId parent, std::uint32_t index, std::optional<std::string>& name) {
  name.reset();
  Snapshot& snapshot = connection_.subkeys;
  if (const APIRET rc = CurrentSnapshot(Sql::kSubkeyIds, parent, snapshot); rc != NO_ERROR)
    return rc;
  if (index >= snapshot.ids.size()) return NO_ERROR;
  Statement select(connection_, Sql::kSubkeyName);
  if (select.Bind(1, snapshot.ids[index]).Step() == SQLITE_ROW) name = select.Text(0);
  return select.Failure();
}

APIRET Store::ValueAt(KeyId key, std::uint32_t index, std::optional<ValueRow>& value) {
  value.reset();
  // Kept apart from the subkey list, so walking a key's values and subkeys in turn does not reread
  // either.
  Snapshot& snapshot = connection_.values;
  if (const APIRET rc = CurrentSnapshot(Sql::kValueIds, key, snapshot); rc != NO_ERROR)
    return rc;
  if (index >= snapshot.ids.size()) return NO_ERROR;
  Statement select(connection_, Sql::kValueRow);
  if (select.Bind(1, snapshot.ids[index]).Step() == SQLITE_ROW)
    value = ValueRow{select.Text(0), static_cast<std::uint32_t>(select.Int(1)), select.Text(2)};
  return select.Failure();
}

// Lengths are in bytes: the queries cast names to BLOB because length() of text counts characters,
// and "é" is one character but two bytes. An aggregate gives a row even for an empty key, with
// coalesce turning the missing maximum into 0.
APIRET Store::QueryInfo(KeyId key, KeyInfo& info) {
  Statement keys(connection_, Sql::kSubkeyInfo);
  if (keys.Bind(1, key).Step() != SQLITE_ROW) return keys.Failure();
  info.subkeys = static_cast<std::uint32_t>(keys.Int(0));
  info.max_subkey_length = static_cast<std::uint32_t>(keys.Int(1));
  Statement values(connection_, Sql::kValueInfo);
  if (values.Bind(1, key).Step() != SQLITE_ROW) return values.Failure();
  info.values = static_cast<std::uint32_t>(values.Int(0));
  info.max_value_name_length = static_cast<std::uint32_t>(values.Int(1));
  info.max_value_length = static_cast<std::uint32_t>(values.Int(2));
  return NO_ERROR;
}

APIRET Store::SetValue(KeyId key, std::string_view name, std::uint32_t type,
                       std::string_view data) {
  Statement upsert(connection_, Sql::kUpsertValue);
  // The type is widened, so 0xFFFFFFFF is stored as 4294967295 and ValueAt's cast gives it back
  // unchanged.
  return upsert.Bind(1, key).Bind(2, name).Bind(3, std::int64_t{type}).BindBlob(4, data).Run();
}

APIRET Store::DeleteValue(KeyId key, std::string_view name) {
  Statement remove(connection_, Sql::kDeleteValue);
  if (const APIRET rc = remove.Bind(1, key).Bind(2, name).Run(); rc != NO_ERROR) return rc;
  // A DELETE that matches no row still succeeds, so the change count tells whether the value was
  // there.
  return sqlite3_changes(connection_.db) == 0 ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

APIRET Store::HasSubkeys(KeyId key, bool& has) {
  Statement select(connection_, Sql::kHasSubkeys);
  has = select.Bind(1, key).Step() == SQLITE_ROW;
  return select.Failure();
}

// Unlike DeleteValue, this answers NO_ERROR when there is no such row.
APIRET Store::DeleteKey(KeyId key) {
  Statement remove(connection_, Sql::kDeleteKey);
  return remove.Bind(1, key).Run();
}

// Two deletes, whole only within the caller's transaction: if the second fails, the values come
// back only by a rollback.
APIRET Store::EmptyKey(KeyId key) {
  Statement values(connection_, Sql::kEmptyValues);
  if (const APIRET rc = values.Bind(1, key).Run(); rc != NO_ERROR) return rc;
  Statement keys(connection_, Sql::kEmptySubkeys);
  return keys.Bind(1, key).Run();
}

}  // namespace platform::registry

namespace platform::registry_testing {

// Has to be in this source file, because before_commit is in its unnamed namespace.
void SetBeforeCommit(void (*hook)()) { registry::before_commit = hook; }

}  // namespace platform::registry_testing
