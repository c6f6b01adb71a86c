/*
 * Turns each registry call into one transaction on the SQLite store and maps handles to database
 * rows. A call resolves its handle through FindKey, then OnKey runs the call's lambda inside
 * registry::Transact, where an answer other than NO_ERROR undoes what the lambda wrote. Sub key
 * paths are split before the transaction starts, so a malformed path fails without touching the
 * database. The process shares one handle table under table_mutex, which is released before a
 * transaction begins and taken again only after it ends. RegistryCall widens the transaction to
 * cover several calls of one thread.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/registry_store.h"
#include "platform/xdg.h"

namespace platform {
namespace {

using registry::Access;
using registry::KeyId;
using registry::kNoKey;
using registry::Store;

// An open key: the database it lives in and its row. A handle keeps naming
// the database it was opened in, even when $KORVAN_REGISTRY changes.
struct OpenKey {
  // The row id means something only together with this file, so the two are copied and stored as a
  // pair.
  std::string file;
  KeyId id = kNoKey;
};

// Guards open_keys and next_handle. Not held during a transaction, so a call waiting for the
// database does not block other threads from opening or closing handles.
std::mutex table_mutex;
std::unordered_map<HKEY, OpenKey> open_keys;
HKEY next_handle = 1;

// Copies the entry out, so another thread may close the handle while this call is still using the
// key. Root handles are not in the table: they follow RegistryFileName() at each call, while
// opened handles keep their stored file.
bool FindKey(HKEY key, OpenKey& found) {
  if (const KeyId root = registry::RootId(key); root != kNoKey) {
    found = {RegistryFileName(), root};
    return true;
  }
  std::lock_guard lock(table_mutex);
  const auto it = open_keys.find(key);
  if (it == open_keys.end()) return false;
  found = it->second;
  return true;
}

HKEY AddHandle(OpenKey key) {
  std::lock_guard lock(table_mutex);
  // After 0xFFFFFFFF the counter wraps to 0, which is skipped, and goes on from 1 past numbers
  // still open. Root values are skipped too, since FindKey would take such a handle for the root.
  while (open_keys.contains(next_handle) || registry::RootId(next_handle) != kNoKey ||
         next_handle == 0)
    ++next_handle;
  open_keys.emplace(next_handle, std::move(key));
  return next_handle++;
}

// The names of a sub key path; false for a path that cannot name a key.
APIRET SplitSubKey(const char* sub_key, std::vector<std::string_view>& names) {
  // The names are views into the caller's string, so they last only as long as it does. A null
  // path gives no names.
  const std::string_view path = sub_key == nullptr ? std::string_view() : sub_key;
  if (!path.empty() && path.front() == '\\') return ERROR_BAD_PATHNAME;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.push_back(path.substr(start, end - start));
    // 1023 bytes pass and 1024 are refused, for opening and deleting as well as creating.
    if (end - start > kKeyNameLimit) return ERROR_INVALID_PARAMETER;
    start = end + 1;
  }
  return NO_ERROR;
}

// Every call on a key first sees that it still exists: another process may
// have deleted it since it was opened.
APIRET CheckExists(Store& store, KeyId key) {
  bool exists = false;
  if (const APIRET rc = store.Exists(key, exists); rc != NO_ERROR) return rc;
  return exists ? NO_ERROR : ERROR_KEY_DELETED;
}

// Walks the names from `key`; `found` is the key they name.
APIRET Walk(Store& store, KeyId key, const std::vector<std::string_view>& names, KeyId& found) {
  if (const APIRET rc = CheckExists(store, key); rc != NO_ERROR) return rc;
  found = key;
  for (const std::string_view name : names) {
    if (const APIRET rc = store.FindChild(found, name, found); rc != NO_ERROR) return rc;
    // The store reports a missing child as kNoKey with NO_ERROR, so it needs its own test beside
    // the error code.
    if (found == kNoKey) return ERROR_FILE_NOT_FOUND;
  }
  return NO_ERROR;
}

// Runs `body` on the key named by the handle, in one transaction.
template <typename Body>
APIRET OnKey(HKEY key, Access access, Body body) {
  OpenKey open;
  if (!FindKey(key, open)) return ERROR_INVALID_HANDLE;
  return registry::Transact(open.file, access, [&](Store& store) {
    // Checked in the same transaction as the body, so the key cannot vanish between the two.
    if (const APIRET rc = CheckExists(store, open.id); rc != NO_ERROR) return rc;
    return body(store, open);
  });
}

// Copies the text and its zero when it fits `size` bytes.
bool CopyName(const std::string& text, char* out, std::uint32_t size) {
  // The size must exceed the length to leave room for the zero: a name of 4 needs 5 bytes, and a
  // size of 0 always fails.
  if (out == nullptr || text.size() >= size) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// A name ends at its first NUL, as the C strings of the Win32 calls do.
std::string_view NameOf(const char* name) { return name == nullptr ? std::string_view() : name; }

}  // namespace

// The environment is read at every call, so a change takes effect for root handles at once. A
// variable set to nothing counts as unset.
std::string RegistryFileName() {
  if (const char* file = std::getenv("KORVAN_REGISTRY"); file != nullptr && *file != '\0') {
    if (file[0] == '/') return file;
    // A relative name is taken in the directory current when it is first
    // met: a later cd must not lead the program to another database.
    static std::mutex lock;
    static std::string& relative = *new std::string;
    static std::string& absolute = *new std::string;
    const std::lock_guard<std::mutex> hold(lock);
    // The directory is looked up again only for a different name, or when the last attempt gave no
    // path.
    if (relative != file || absolute.empty()) {
      relative = file;
      absolute = AbsolutePath(relative);
    }
    return absolute;
  }
  // A relative $XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules require.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
    return std::string(config) + "/korvan/registry.db";
  const std::string home = HomeDirectory();
  return home.empty() ? std::string() : home + "/.config/korvan/registry.db";
}

// Opens no database yet; the first registry call does. Inside another RegistryCall of the thread,
// BeginCall answers false and this kind is ignored, so an inner kWrites does not turn an outer
// kReads into a write transaction.
RegistryCall::RegistryCall(Kind kind)
    : outermost_(registry::BeginCall(kind == kWrites ? Access::kWrite : Access::kRead)) {}

RegistryCall::~RegistryCall() {
  // Only the outermost object commits; an inner one ending the call would cut the outer
  // transaction short.
  if (outermost_) registry::EndCall();
}

RegistryState CheckRegistry(std::string* detail) {
  // Opening adds SQLite's message only when the text is still empty, so an old message would hide
  // the new one.
  if (detail != nullptr) detail->clear();
  return registry::Inspect(RegistryFileName(), detail);
}

APIRET RegOpenKeyEx(HKEY key, const char* sub_key, std::uint32_t, std::uint32_t, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> names;
  if (const APIRET rc = SplitSubKey(sub_key, names); rc != NO_ERROR) return rc;
  OpenKey opened;
  const APIRET rc = OnKey(key, Access::kRead, [&](Store& store, const OpenKey& open) {
    // Taken from the resolved handle, not from the environment again, so the file and the row id
    // belong together.
    opened.file = open.file;
    return Walk(store, open.id, names, opened.id);
  });
  // The handle is made only after success, so a failed open leaves no table entry and `*result`
  // unchanged.
  if (rc == NO_ERROR) *result = AddHandle(std::move(opened));
  return rc;
}

APIRET RegCreateKeyEx(HKEY key, const char* sub_key, std::uint32_t, const char*, std::uint32_t,
                      std::uint32_t, const void*, HKEY* result, std::uint32_t* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> names;
  if (const APIRET rc = SplitSubKey(sub_key, names); rc != NO_ERROR) return rc;
  OpenKey opened;
  bool created = false;
  // The walk runs as a write even when every name exists, so two processes cannot both create the
  // same key, and a read-only database answers ERROR_ACCESS_DENIED. A failure part-way also takes
  // back the parents already created.
  const APIRET rc = OnKey(key, Access::kWrite, [&](Store& store, const OpenKey& open) {
    opened = open;
    for (const std::string_view name : names) {
      KeyId child = kNoKey;
      if (APIRET step = store.FindChild(opened.id, name, child); step != NO_ERROR) return step;
      if (child == kNoKey) {
        if (APIRET step = store.CreateChild(opened.id, name, child); step != NO_ERROR) return step;
        // One new level is enough: if only a exists, a\b\c reports REG_CREATED_NEW_KEY.
        created = true;
      }
      opened.id = child;
    }
    return NO_ERROR;
  });
  if (rc != NO_ERROR) return rc;
  *result = AddHandle(std::move(opened));
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return NO_ERROR;
}

APIRET RegCloseKey(HKEY key) {
  if (registry::RootId(key) != kNoKey) return NO_ERROR;
  std::lock_guard lock(table_mutex);
  // Only the table is touched, so a handle to a deleted key still closes; closing it twice gives
  // ERROR_INVALID_HANDLE.
  return open_keys.erase(key) == 1 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET RegEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t size) {
  return OnKey(key, Access::kRead, [&](Store& store, const OpenKey& open) {
    std::optional<std::string> found;
    // The index counts the subkeys as they are now. Deleting subkey 0 moves the old 1 to 0, so a
    // loop that deletes as it enumerates must not advance.
    if (const APIRET rc = store.SubkeyAt(open.id, index, found); rc != NO_ERROR) return rc;
    if (!found) return ERROR_NO_MORE_ITEMS;
    return CopyName(*found, name, size) ? NO_ERROR : ERROR_MORE_DATA;
  });
}

APIRET RegEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* name_size,
                    std::uint32_t*, std::uint32_t* type, unsigned char* data,
                    std::uint32_t* data_size) {
  if (name == nullptr || name_size == nullptr || (data != nullptr && data_size == nullptr))
    return ERROR_INVALID_PARAMETER;
  return OnKey(key, Access::kRead, [&](Store& store, const OpenKey& open) {
    std::optional<registry::ValueRow> found;
    if (const APIRET rc = store.ValueAt(open.id, index, found); rc != NO_ERROR) return rc;
    if (!found) return ERROR_NO_MORE_ITEMS;
    const bool data_fits = data == nullptr || found->data.size() <= *data_size;
    // Both sizes are tested before anything is written. The name needs a byte for its zero, the
    // data may fill its buffer exactly. `*name_size` stays as it was, so the needed name length
    // has to come from RegQueryInfoKey.
    if (found->name.size() >= *name_size || !data_fits) {
      if (data_size != nullptr) *data_size = static_cast<std::uint32_t>(found->data.size());
      return ERROR_MORE_DATA;
    }
    CopyName(found->name, name, *name_size);
    *name_size = static_cast<std::uint32_t>(found->name.size());
    if (type != nullptr) *type = found->type;
    if (data != nullptr) std::memcpy(data, found->data.data(), found->data.size());
    if (data_size != nullptr) *data_size = static_cast<std::uint32_t>(found->data.size());
    return NO_ERROR;
  });
}

APIRET RegQueryInfoKey(HKEY key, std::uint32_t* subkeys, std::uint32_t* max_subkey_length,
                       std::uint32_t* values, std::uint32_t* max_value_name_length,
                       std::uint32_t* max_value_length) {
  return OnKey(key, Access::kRead, [&](Store& store, const OpenKey& open) {
    registry::KeyInfo info;
    if (const APIRET rc = store.QueryInfo(open.id, info); rc != NO_ERROR) return rc;
    if (subkeys != nullptr) *subkeys = info.subkeys;
    if (max_subkey_length != nullptr) *max_subkey_length = info.max_subkey_length;
    if (values != nullptr) *values = info.values;
    if (max_value_name_length != nullptr) *max_value_name_length = info.max_value_name_length;
    if (max_value_length != nullptr) *max_value_length = info.max_value_length;
    return NO_ERROR;
  });
}

APIRET RegSetValueEx(HKEY key, const char* value_name, std::uint32_t, std::uint32_t type,
                     const unsigned char* data, std::uint32_t size) {
  // Null data with size 0 is allowed and stores an empty value.
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  const std::string_view bytes =
      size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
  return OnKey(key, Access::kWrite, [&](Store& store, const OpenKey& open) {
    return store.SetValue(open.id, NameOf(value_name), type, bytes);
  });
}

APIRET RegDeleteKey(HKEY key, const char* sub_key) {
  std::vector<std::string_view> names;
  if (const APIRET rc = SplitSubKey(sub_key, names); rc != NO_ERROR) return rc;
  return OnKey(key, Access::kWrite, [&](Store& store, const OpenKey& open) {
    KeyId target = kNoKey;
    if (const APIRET rc = Walk(store, open.id, names, target); rc != NO_ERROR) return rc;
    // Reached when a root handle comes with no names.
    if (registry::IsRootId(target)) return ERROR_ACCESS_DENIED;
    // The write lock is already held, so no other process can add a subkey between this test and
    // the delete.
    bool has_subkeys = false;
    if (const APIRET rc = store.HasSubkeys(target, has_subkeys); rc != NO_ERROR) return rc;
    if (has_subkeys) return ERROR_ACCESS_DENIED;
    return store.DeleteKey(target);
  });
}

APIRET RegDeleteTree(HKEY key, const char* sub_key) {
  std::vector<std::string_view> names;
  if (const APIRET rc = SplitSubKey(sub_key, names); rc != NO_ERROR) return rc;
  return OnKey(key, Access::kWrite, [&](Store& store, const OpenKey& open) {
    KeyId target = kNoKey;
    if (const APIRET rc = Walk(store, open.id, names, target); rc != NO_ERROR) return rc;
    // With no names the row of `key` stays and its handle remains usable; otherwise the named row
    // goes too.
    return names.empty() ? store.EmptyKey(target) : store.DeleteKey(target);
  });
}

APIRET RegDeleteValue(HKEY key, const char* value_name) {
  return OnKey(key, Access::kWrite, [&](Store& store, const OpenKey& open) {
    // A null name becomes the empty name, as in RegSetValueEx, so both calls reach the same
    // default value.
    return store.DeleteValue(open.id, NameOf(value_name));
  });
}

}  // namespace platform
