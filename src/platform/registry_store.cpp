#include "platform/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/registry_internal.h"
#include "platform/xdg.h"

namespace platform::registry {
namespace {

// Written to user_version when the schema is made; another value, or a
// database with tables but none of ours, is not a registry database.
constexpr int kSchemaVersion = 1;
// How long a call waits for another process's write to end.
constexpr int kBusyTimeoutMs = 5000;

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

void (*before_commit)() = nullptr;

APIRET FromSqlite(int rc) {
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

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, std::int64_t value) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& Bind(int i, std::string_view text) {
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, std::string_view bytes) {
    if (rc_ == SQLITE_OK)
      rc_ = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, i, 0)
                          : sqlite3_bind_blob(stmt_, i, bytes.data(),
                                              static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or a failure.
  int Step() {
    if (rc_ == SQLITE_OK || rc_ == SQLITE_ROW) rc_ = sqlite3_step(stmt_);
    return rc_;
  }
  // Runs a statement that returns no rows.
  APIRET Run() { return Step() == SQLITE_DONE ? NO_ERROR : FromSqlite(rc_); }
  APIRET Failure() const { return rc_ == SQLITE_ROW || rc_ == SQLITE_DONE ? NO_ERROR : FromSqlite(rc_); }

  std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return bytes == nullptr ? std::string()
                            : std::string(bytes, static_cast<std::size_t>(
                                                     sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

APIRET Exec(sqlite3* db, const char* sql) { return FromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

struct Connection {
  sqlite3* db = nullptr;
  bool read_only = false;
  Connection() = default;
  ~Connection() { sqlite3_close_v2(db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// Each missing directory of the file's path, private to its user as
// configuration directories are.
void MakeParentDirectories(const std::string& file) {
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1))
    mkdir(file.substr(0, slash).c_str(), 0700);
}

// The database is made 0600: what programs store in it is the user's own.
void CreateFileIfMissing(const std::string& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) == 0) return;
  MakeParentDirectories(file);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// A read while the file was read-only leaves its -shm and -wal files with
// its mode then; once it is writable again they must be too, or every write
// would fail for good.
void RestoreSideFiles(const std::string& file) {
  for (const char* suffix : {"-shm", "-wal"}) {
    const std::string side = file + suffix;
    struct stat info {};
    if (stat(side.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0)
      chmod(side.c_str(), (info.st_mode & 07777) | S_IWUSR);
  }
}

// What the name leads to, looked at through a descriptor opened without
// waiting: SQLite would block on a FIFO and, on a device, make its journal
// beside it (/dev/zero-journal), so only a regular file is a database.
bool StatRegularFile(const std::string& file, struct stat& info, std::string* detail) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const bool looked = fd >= 0 && fstat(fd, &info) == 0;
  const int error = errno;
  if (fd >= 0) close(fd);
  if (looked && S_ISREG(info.st_mode)) return true;
  if (detail != nullptr) *detail = looked ? "not a regular file" : std::strerror(error);
  return false;
}

APIRET OpenConnection(const std::string& file, Connection& connection, std::string* detail) {
  if (file.empty()) {
    if (detail != nullptr) *detail = "no home directory to keep it in";
    return ERROR_REGISTRY_IO_FAILED;
  }
  CreateFileIfMissing(file);
  struct stat info {};
  if (!StatRegularFile(file, info, detail)) return ERROR_REGISTRY_IO_FAILED;
  // Read-only is the owner's write bit, whoever asks, as for the package's files.
  connection.read_only = (info.st_mode & S_IWUSR) == 0;
  // A read while the file was read-only leaves its -shm and -wal files with
  // its mode then; once it is writable again they must be too, or every
  // write would fail for good.
  if (!connection.read_only) RestoreSideFiles(file);
  const int flags = connection.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  const int rc = sqlite3_open_v2(file.c_str(), &connection.db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (detail != nullptr) *detail = connection.db ? sqlite3_errmsg(connection.db) : "cannot open";
    return FromSqlite(rc);
  }
  sqlite3_busy_timeout(connection.db, kBusyTimeoutMs);
  // In WAL mode NORMAL loses no commit when a process dies, only possibly
  // the last ones at a power failure, and spares a sync per call.
  return Exec(connection.db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL");
}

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
  KeyId key = RootId(HKEY_CURRENT_USER);
  for (const char* name :
       {"Software", "Microsoft", "Windows", "CurrentVersion", "Explorer", "Shell Folders"})
    if (const APIRET rc = store.CreateChild(key, name, key); rc != NO_ERROR) return rc;
  for (const ShellFolder& folder : kShellFolders) {
    const std::string directory = GetUserDirectory(folder.xdg_name);
    if (directory.empty() || (!folder.always && !IsDirectoryPath(directory))) continue;
    std::string data = directory;
    data.push_back('\0');
    if (const APIRET rc = store.SetValue(key, folder.value_name, REG_SZ, data); rc != NO_ERROR)
      return rc;
  }
  return NO_ERROR;
}

struct SchemaState {
  int version = 0;
  int tables = 0;
};

APIRET ReadSchemaState(sqlite3* db, SchemaState& state) {
  Statement version(db, "PRAGMA user_version");
  if (version.Step() != SQLITE_ROW) return version.Failure();
  state.version = static_cast<int>(version.Int(0));
  Statement tables(db, "SELECT count(*) FROM sqlite_schema");
  if (tables.Step() != SQLITE_ROW) return tables.Failure();
  state.tables = static_cast<int>(tables.Int(0));
  return NO_ERROR;
}

// Inside a write transaction, so that two processes making the database at
// once make it once.
APIRET CreateSchema(sqlite3* db) {
  SchemaState state;
  if (const APIRET rc = ReadSchemaState(db, state); rc != NO_ERROR) return rc;
  if (state.version == kSchemaVersion) return NO_ERROR;
  if (state.version != 0 || state.tables != 0) return ERROR_BADDB;
  if (const APIRET rc = Exec(db, kSchema); rc != NO_ERROR) return rc;
  Store store(db);
  return FillShellFolders(store);
}

APIRET Commit(sqlite3* db) {
  if (before_commit != nullptr) before_commit();
  return Exec(db, "COMMIT");
}

// A file another program made, or one that is not SQLite at all, is left
// exactly as it was.
APIRET EnsureSchema(Connection& connection) {
  SchemaState state;
  if (const APIRET rc = ReadSchemaState(connection.db, state); rc != NO_ERROR) return rc;
  if (state.version == kSchemaVersion) return NO_ERROR;
  if (state.version != 0 || state.tables != 0) return ERROR_BADDB;
  if (connection.read_only) return ERROR_ACCESS_DENIED;
  Exec(connection.db, "PRAGMA journal_mode = WAL");
  if (const APIRET rc = Exec(connection.db, "BEGIN IMMEDIATE"); rc != NO_ERROR) return rc;
  APIRET rc = CreateSchema(connection.db);
  if (rc == NO_ERROR) rc = Commit(connection.db);
  if (rc != NO_ERROR) Exec(connection.db, "ROLLBACK");
  return rc;
}

}  // namespace

KeyId RootId(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return 1;
    case HKEY_CURRENT_USER: return 2;
    case HKEY_LOCAL_MACHINE: return 3;
    case HKEY_USERS: return 4;
    default: return kNoKey;
  }
}

APIRET Store::Exists(KeyId key, bool& exists) {
  Statement select(db_, "SELECT 1 FROM keys WHERE id = ?1");
  exists = select.Bind(1, key).Step() == SQLITE_ROW;
  return select.Failure();
}

APIRET Store::FindChild(KeyId parent, std::string_view name, KeyId& child) {
  Statement select(db_, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
  child = select.Bind(1, parent).Bind(2, name).Step() == SQLITE_ROW ? select.Int(0) : kNoKey;
  return select.Failure();
}

APIRET Store::CreateChild(KeyId parent, std::string_view name, KeyId& child) {
  if (const APIRET rc = FindChild(parent, name, child); rc != NO_ERROR || child != kNoKey)
    return rc;
  Statement insert(db_, "INSERT INTO keys(parent, name) VALUES (?1, ?2)");
  if (const APIRET rc = insert.Bind(1, parent).Bind(2, name).Run(); rc != NO_ERROR) return rc;
  child = sqlite3_last_insert_rowid(db_);
  return NO_ERROR;
}

APIRET Store::SubkeyAt(KeyId parent, std::uint32_t index, std::optional<std::string>& name) {
  Statement select(db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
  name.reset();
  if (select.Bind(1, parent).Bind(2, std::int64_t{index}).Step() == SQLITE_ROW)
    name = select.Text(0);
  return select.Failure();
}

APIRET Store::ValueAt(KeyId key, std::uint32_t index, std::optional<ValueRow>& value) {
  Statement select(db_,
                   "SELECT name, type, data FROM key_values WHERE key_id = ?1"
                   " ORDER BY id LIMIT 1 OFFSET ?2");
  value.reset();
  if (select.Bind(1, key).Bind(2, std::int64_t{index}).Step() == SQLITE_ROW)
    value = ValueRow{select.Text(0), static_cast<std::uint32_t>(select.Int(1)), select.Text(2)};
  return select.Failure();
}

APIRET Store::QueryInfo(KeyId key, KeyInfo& info) {
  Statement keys(db_,
                 "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0)"
                 " FROM keys WHERE parent = ?1");
  if (keys.Bind(1, key).Step() != SQLITE_ROW) return keys.Failure();
  info.subkeys = static_cast<std::uint32_t>(keys.Int(0));
  info.max_subkey_length = static_cast<std::uint32_t>(keys.Int(1));
  Statement values(db_,
                   "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                   " coalesce(max(length(data)), 0) FROM key_values WHERE key_id = ?1");
  if (values.Bind(1, key).Step() != SQLITE_ROW) return values.Failure();
  info.values = static_cast<std::uint32_t>(values.Int(0));
  info.max_value_name_length = static_cast<std::uint32_t>(values.Int(1));
  info.max_value_length = static_cast<std::uint32_t>(values.Int(2));
  return NO_ERROR;
}

// An upsert, not a replace: the value keeps its row, so its place in the
// enumeration and the case of its name stay.
APIRET Store::SetValue(KeyId key, std::string_view name, std::uint32_t type,
                       std::string_view data) {
  Statement upsert(db_,
                   "INSERT INTO key_values(key_id, name, type, data) VALUES (?1, ?2, ?3, ?4)"
                   " ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type,"
                   " data = excluded.data");
  return upsert.Bind(1, key).Bind(2, name).Bind(3, std::int64_t{type}).BindBlob(4, data).Run();
}

APIRET Store::DeleteValue(KeyId key, std::string_view name) {
  Statement remove(db_, "DELETE FROM key_values WHERE key_id = ?1 AND name = ?2");
  if (const APIRET rc = remove.Bind(1, key).Bind(2, name).Run(); rc != NO_ERROR) return rc;
  return sqlite3_changes(db_) == 0 ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

APIRET Store::HasSubkeys(KeyId key, bool& has) {
  Statement select(db_, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  has = select.Bind(1, key).Step() == SQLITE_ROW;
  return select.Failure();
}

// Subkeys and values go with the key through the foreign keys' cascade.
APIRET Store::DeleteKey(KeyId key) {
  Statement remove(db_, "DELETE FROM keys WHERE id = ?1");
  return remove.Bind(1, key).Run();
}

APIRET Store::EmptyKey(KeyId key) {
  Statement values(db_, "DELETE FROM key_values WHERE key_id = ?1");
  if (const APIRET rc = values.Bind(1, key).Run(); rc != NO_ERROR) return rc;
  Statement keys(db_, "DELETE FROM keys WHERE parent = ?1");
  return keys.Bind(1, key).Run();
}

APIRET Transact(const std::string& file, Access access,
                const std::function<APIRET(Store&)>& body) {
  Connection connection;
  if (const APIRET rc = OpenConnection(file, connection, nullptr); rc != NO_ERROR) return rc;
  if (const APIRET rc = EnsureSchema(connection); rc != NO_ERROR) return rc;
  if (access == Access::kWrite && connection.read_only) return ERROR_ACCESS_DENIED;
  // IMMEDIATE takes the write lock up front: a read lock upgraded later
  // could fail at once with SQLITE_BUSY instead of waiting.
  const char* begin = access == Access::kWrite ? "BEGIN IMMEDIATE" : "BEGIN";
  if (const APIRET rc = Exec(connection.db, begin); rc != NO_ERROR) return rc;
  Store store(connection.db);
  APIRET rc = body(store);
  if (rc == NO_ERROR) rc = access == Access::kWrite ? Commit(connection.db) : Exec(connection.db, "COMMIT");
  if (rc != NO_ERROR) Exec(connection.db, "ROLLBACK");
  return rc;
}

RegistryState Inspect(const std::string& file, std::string* detail) {
  Connection connection;
  APIRET rc = OpenConnection(file, connection, detail);
  if (rc == NO_ERROR) rc = EnsureSchema(connection);
  if (rc != NO_ERROR && detail != nullptr && detail->empty() && connection.db != nullptr)
    *detail = sqlite3_errmsg(connection.db);
  if (rc == ERROR_BADDB) return RegistryState::kNotDatabase;
  if (rc == ERROR_ACCESS_DENIED) return RegistryState::kReadOnly;
  if (rc != NO_ERROR) return RegistryState::kUnavailable;
  return connection.read_only ? RegistryState::kReadOnly : RegistryState::kUsable;
}

}  // namespace platform::registry

namespace platform::registry_testing {

void SetBeforeCommit(void (*hook)()) { registry::before_commit = hook; }

void MakeSideFilesWritable(const std::string& file) { registry::RestoreSideFiles(file); }

}  // namespace platform::registry_testing
