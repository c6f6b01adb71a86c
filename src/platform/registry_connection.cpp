// The process's connection to the registry database, and the transactions
// the calls run in.
//
// One connection serves every call of the process, one call at a time. It
// is checked before each call with one stat of the file: a file replaced
// (another device or inode), made read-only or writable again, or a process
// that is not the one that opened it (a child of fork) opens afresh. Other
// processes' commits need nothing: each call is a new transaction, which
// sees every commit made before it began.
#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/registry_internal.h"
#include "platform/registry_store.h"

namespace platform::registry {
namespace {

// How long a call waits for another process's write to end.
constexpr int kBusyTimeoutMs = 5000;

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
  connection.file = file;
  connection.device = info.st_dev;
  connection.inode = info.st_ino;
  connection.owner = static_cast<long>(getpid());
  // Read-only is the owner's write bit, whoever asks, as for the package's files.
  connection.read_only = (info.st_mode & S_IWUSR) == 0;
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
  return FromSqlite(sqlite3_exec(connection.db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL",
                                 nullptr, nullptr, nullptr));
}

// Opened, and holding the registry's schema (made when the file is empty).
APIRET OpenChecked(const std::string& file, Connection& connection, std::string* detail) {
  APIRET rc = OpenConnection(file, connection, detail);
  if (rc == NO_ERROR) rc = EnsureSchema(connection);
  if (rc != NO_ERROR && detail != nullptr && detail->empty() && connection.db != nullptr)
    *detail = sqlite3_errmsg(connection.db);
  return rc;
}

enum class FileCheck { kCurrent, kModeChanged, kReplaced, kOtherFile };

FileCheck CheckFile(const Connection& connection, const std::string& file) {
  if (connection.file != file || connection.owner != static_cast<long>(getpid()))
    return FileCheck::kOtherFile;
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || info.st_dev != connection.device ||
      info.st_ino != connection.inode)
    return FileCheck::kReplaced;
  const bool read_only = (info.st_mode & S_IWUSR) == 0;
  return read_only == connection.read_only ? FileCheck::kCurrent : FileCheck::kModeChanged;
}

// Gives up the connection when it no longer fits the file. The write-ahead
// log of a replaced or removed file is still named after the file, and SQLite
// does not checkpoint a moved database as it closes: left as it is, it would
// be replayed into the new file. Truncated, it goes into the old file
// (renamed, or unlinked) and leaves nothing. A file made read-only must not
// be written into by the checkpoint of closing.
void DropIfStale(std::unique_ptr<Connection>& shared, const std::string& file) {
  const FileCheck check = CheckFile(*shared, file);
  if (check == FileCheck::kCurrent) return;
  if (check == FileCheck::kReplaced && !shared->read_only)
    sqlite3_wal_checkpoint_v2(shared->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (check == FileCheck::kModeChanged) shared->checkpoint_on_close = false;
  shared.reset();
}

// The process's connection; its mutex makes the calls of several threads
// take turns. Never destroyed: a package thread may still be in a call when
// the process exits; the write-ahead log left behind is replayed by the next
// connection.
struct SharedConnection {
  std::mutex mutex;
  std::unique_ptr<Connection> connection;
};

void HoldAcrossFork();

SharedConnection& Shared() {
  static SharedConnection& shared = *new SharedConnection;
  static const bool held = (HoldAcrossFork(), true);
  (void)held;
  return shared;
}

// With the shared mutex held. A file that cannot be used is tried again by
// the next call, as it may be mended meanwhile.
APIRET UseShared(const std::string& file, Connection*& used, std::string* detail) {
  std::unique_ptr<Connection>& shared = Shared().connection;
  if (shared != nullptr) DropIfStale(shared, file);
  if (shared == nullptr) {
    auto fresh = std::make_unique<Connection>();
    if (const APIRET rc = OpenChecked(file, *fresh, detail); rc != NO_ERROR) return rc;
    shared = std::move(fresh);
  }
  used = shared.get();
  return NO_ERROR;
}

// A transaction that failed part-way may have been rolled back by SQLite
// already; a second ROLLBACK would only fail.
void RollBack(Connection& connection) {
  if (sqlite3_get_autocommit(connection.db) == 0) RunSql(connection, Sql::kRollback);
}

// The connection's own writes do not change PRAGMA data_version, so the
// enumeration snapshots go whenever it writes.
APIRET RunTransaction(Connection& connection, Access access,
                      const std::function<APIRET(Store&)>& body) {
  const bool writes = access == Access::kWrite;
  if (writes && connection.read_only) return ERROR_ACCESS_DENIED;
  // IMMEDIATE takes the write lock up front: a read lock upgraded later
  // could fail at once with SQLITE_BUSY instead of waiting.
  if (const APIRET rc = RunSql(connection, writes ? Sql::kBeginImmediate : Sql::kBegin);
      rc != NO_ERROR)
    return rc;
  if (writes) connection.DropSnapshots();
  Store store(connection);
  APIRET rc = body(store);
  if (rc == NO_ERROR) rc = writes ? CommitWrite(connection) : RunSql(connection, Sql::kCommit);
  if (rc != NO_ERROR) RollBack(connection);
  if (writes) connection.DropSnapshots();
  return rc;
}

// A RegistryCall of one thread: its transaction begins with its first
// registry call and holds the shared connection until the call ends.
struct OpenCall {
  Access access = Access::kRead;
  long owner = 0;  // the process id
  std::unique_lock<std::mutex> lock;
  Connection* connection = nullptr;  // once begun
  bool writes = false;
  APIRET broken = NO_ERROR;  // the transaction ended under the calls
};

thread_local std::optional<OpenCall> open_call;

// fork waits for another thread's call to end, so that the child never
// gets the mutex locked by a thread it does not have. A thread that forks
// inside its own RegistryCall holds the mutex already.
thread_local bool locked_for_fork = false;

void LockForFork() {
  if (open_call && open_call->connection != nullptr) return;
  Shared().mutex.lock();
  locked_for_fork = true;
}

void UnlockAfterFork() {
  if (!locked_for_fork) return;
  locked_for_fork = false;
  Shared().mutex.unlock();
}

void HoldAcrossFork() { pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork); }

APIRET StartCall(OpenCall& call, const std::string& file) {
  call.lock = std::unique_lock(Shared().mutex);
  Connection* connection = nullptr;
  APIRET rc = UseShared(file, connection, nullptr);
  const bool writes = rc == NO_ERROR && call.access == Access::kWrite && !connection->read_only;
  if (rc == NO_ERROR) rc = RunSql(*connection, writes ? Sql::kBeginImmediate : Sql::kBegin);
  if (rc != NO_ERROR) {
    call.lock.unlock();
    return rc;
  }
  call.connection = connection;
  call.writes = writes;
  if (writes) connection->DropSnapshots();
  return NO_ERROR;
}

// Each write inside the call is a savepoint, so that one that fails leaves
// nothing behind, as it would in a transaction of its own.
APIRET TransactInCall(OpenCall& call, const std::string& file, Access access,
                      const std::function<APIRET(Store&)>& body) {
  if (call.connection == nullptr)
    if (const APIRET rc = StartCall(call, file); rc != NO_ERROR) return rc;
  if (call.broken != NO_ERROR) return call.broken;
  Connection& connection = *call.connection;
  Store store(connection);
  if (access == Access::kRead) {
    const APIRET rc = body(store);
    if (sqlite3_get_autocommit(connection.db) != 0) call.broken = rc != NO_ERROR ? rc : ERROR_REGISTRY_IO_FAILED;
    return rc;
  }
  if (connection.read_only) return ERROR_ACCESS_DENIED;
  connection.DropSnapshots();
  if (const APIRET rc = RunSql(connection, Sql::kSavepoint); rc != NO_ERROR) return rc;
  const APIRET rc = body(store);
  if (rc != NO_ERROR) RunSql(connection, Sql::kRollbackTo);
  RunSql(connection, Sql::kRelease);
  connection.DropSnapshots();
  if (sqlite3_get_autocommit(connection.db) != 0) call.broken = rc != NO_ERROR ? rc : ERROR_REGISTRY_IO_FAILED;
  return rc;
}

// A database other than the one the open call uses: a connection of its
// own for this transaction alone, as the shared one is held.
APIRET TransactAlone(const std::string& file, Access access,
                     const std::function<APIRET(Store&)>& body) {
  Connection connection;
  if (const APIRET rc = OpenChecked(file, connection, nullptr); rc != NO_ERROR) return rc;
  return RunTransaction(connection, access, body);
}

RegistryState StateOf(APIRET rc, bool read_only) {
  if (rc == ERROR_BADDB) return RegistryState::kNotDatabase;
  if (rc == ERROR_ACCESS_DENIED) return RegistryState::kReadOnly;
  if (rc != NO_ERROR) return RegistryState::kUnavailable;
  return read_only ? RegistryState::kReadOnly : RegistryState::kUsable;
}

// A child forked inside a call holds a copy of the parent's transaction:
// neither ending it nor a connection of its own would be safe there.
bool InheritedCall() { return open_call && open_call->owner != static_cast<long>(getpid()); }

}  // namespace

APIRET Transact(const std::string& file, Access access,
                const std::function<APIRET(Store&)>& body) {
  if (InheritedCall()) return ERROR_BUSY;
  if (open_call) {
    if (open_call->connection == nullptr || open_call->connection->file == file)
      return TransactInCall(*open_call, file, access, body);
    return TransactAlone(file, access, body);
  }
  const std::lock_guard lock(Shared().mutex);
  Connection* connection = nullptr;
  if (const APIRET rc = UseShared(file, connection, nullptr); rc != NO_ERROR) return rc;
  return RunTransaction(*connection, access, body);
}

RegistryState Inspect(const std::string& file, std::string* detail) {
  if (InheritedCall()) return RegistryState::kUnavailable;
  if (open_call && open_call->connection != nullptr) {
    Connection connection;
    const APIRET rc = OpenChecked(file, connection, detail);
    return StateOf(rc, connection.read_only);
  }
  const std::lock_guard lock(Shared().mutex);
  Connection* connection = nullptr;
  const APIRET rc = UseShared(file, connection, detail);
  return StateOf(rc, rc == NO_ERROR && connection->read_only);
}

bool BeginCall(Access access) {
  if (open_call) return false;
  open_call.emplace();
  open_call->access = access;
  open_call->owner = static_cast<long>(getpid());
  return true;
}

// A commit that fails leaves the database as it was before the call.
void EndCall() {
  if (!open_call) return;
  if (InheritedCall()) {
    // Closing would roll back the parent's transaction in the memory the
    // two share; the child leaves it alone and opens its own.
    if (open_call->connection != nullptr) (void)Shared().connection.release();
    open_call.reset();
    return;
  }
  if (Connection* connection = open_call->connection; connection != nullptr) {
    if (open_call->broken == NO_ERROR) {
      const APIRET rc = open_call->writes ? CommitWrite(*connection) : RunSql(*connection, Sql::kCommit);
      if (rc != NO_ERROR) RollBack(*connection);
    }
    if (open_call->writes) connection->DropSnapshots();
  }
  open_call.reset();
}

}  // namespace platform::registry

namespace platform::registry_testing {

void MakeSideFilesWritable(const std::string& file) { registry::RestoreSideFiles(file); }

}  // namespace platform::registry_testing
