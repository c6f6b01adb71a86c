/*
 * Lists, sets and deletes registry keys and values under four predefined roots. ResolveKeyPath
 * turns the caller's text into a KeyPath for the other functions; with a root of 0 it names no
 * key, and they change nothing or return an empty list. OpenedKey holds a key open for one scope
 * and closes it on every way out, while DeleteKey hands root and path straight to the platform. A
 * listing that fails part-way returns what it had read so far.
 */
#include "dirs/registry.h"

#include <array>
#include <cstdint>

namespace dirs {
namespace {

// All standard rights and all key rights, as the functions always asked.
constexpr std::uint32_t kAccess = 0x1F003F;
// Names and data read by the fixed buffers of dirregistry and getshellfolders.
constexpr std::uint32_t kBufferSize = 1024;

struct RootName {
  std::string_view name;
  platform::HKEY handle;
};
// Names are matched whole and with case, so "hkey_users" finds no root.
constexpr std::array kRoots{
    RootName{"HKEY_CLASSES_ROOT", platform::HKEY_CLASSES_ROOT},
    RootName{"HKEY_CURRENT_USER", platform::HKEY_CURRENT_USER},
    RootName{"HKEY_LOCAL_MACHINE", platform::HKEY_LOCAL_MACHINE},
    RootName{"HKEY_USERS", platform::HKEY_USERS},
};

constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The key a path names, opened for the length of a scope. A root alone is
// its predefined handle, which is never closed.
class OpenedKey {
 public:
  explicit OpenedKey(const KeyPath& path) {
    if (path.root == 0) return;
    if (path.root_alone) {
      key_ = path.root;
      usable_ = true;
      return;
    }
    usable_ = platform::RegOpenKeyEx(path.root, path.sub_path.c_str(), 0, kAccess, &key_) ==
              platform::NO_ERROR;
    // Only a handle that was really opened is owned, so a failed open leaves nothing for the
    // destructor to close.
    owned_ = usable_;
  }
  OpenedKey(platform::HKEY root, const char* sub_path) {
    usable_ = owned_ = platform::RegOpenKeyEx(root, sub_path, 0, kAccess, &key_) ==
                       platform::NO_ERROR;
  }
  ~OpenedKey() {
    if (owned_) platform::RegCloseKey(key_);
  }
  // A copy would own the same handle, and it would be closed twice.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  explicit operator bool() const { return usable_; }
  platform::HKEY get() const { return key_; }

 private:
  platform::HKEY key_ = 0;
  bool usable_ = false;
  bool owned_ = false;
};

// A string's data read as text: without the terminating zero it was
// stored with; zeros inside it stay.
std::string AsText(const unsigned char* data, std::uint32_t size) {
  // Built from the size, not up to the first zero, so zeros inside survive. Three bytes "ab" and a
  // zero give "ab"; of two zeros at the end only one goes.
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Trailing backslashes go first, so that they do not count as an empty last name: "A\B\" becomes
// "A". A single name becomes empty.
void DropLastName(std::string& path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  const std::size_t slash = path.rfind('\\');
  path.resize(slash == std::string::npos ? 0 : slash);
}

}  // namespace

// Works from the right end. Each trailing "\.." is cut and counted in parents, and once a real
// name stands at the end one name is dropped for each count. "A\B\C\..\.." is cut to "A\B\C" with
// parents 2, then to "A\B" and "A". Surplus parents stop at the root: "A\..\.." ends empty.
std::string NormaliseSubPath(std::string sub_path) {
  int parents = 0;
  for (;;) {
    if (sub_path == "." || sub_path == "..") {
      sub_path.clear();
    } else if (sub_path.ends_with("\\.")) {
      sub_path.resize(sub_path.size() - 2);
      continue;
    } else if (sub_path.ends_with("\\..")) {
      sub_path.resize(sub_path.size() - 3);
      ++parents;
      continue;
    } else if (parents > 0 && !sub_path.empty()) {
      DropLastName(sub_path);
      --parents;
      continue;
    }
    break;
  }
  if (sub_path.size() > 1 && sub_path.back() == '\\') sub_path.pop_back();
  return sub_path;
}

// The root name must be followed by a backslash: "HKEY_CURRENT_USERX\Y"
// names no key, rather than the key "\Y" of HKEY_CURRENT_USER.
KeyPath ResolveKeyPath(std::string_view path) {
  // With this cut "HKEY_USERS\" also counts as the root alone.
  if (path.size() > 1 && path.back() == '\\') path.remove_suffix(1);
  KeyPath key;
  for (const RootName& root : kRoots) {
    if (path == root.name) {
      key.root = root.handle;
      key.root_alone = true;
      return key;
    }
    if (path.starts_with(root.name) && path.size() > root.name.size() &&
        path[root.name.size()] == '\\') {
      key.root = root.handle;
      // The sub-path may come out empty while root_alone stays false, as for "HKEY_USERS\A\..".
      key.sub_path = NormaliseSubPath(std::string(path.substr(root.name.size() + 1)));
      return key;
    }
  }
  return key;
}

std::vector<std::string> ListSubkeys(const KeyPath& path) {
  // Declared before the key, so it is destroyed after it and still exists while the key is closed.
  const platform::RegistryCall call(platform::RegistryCall::kReads);
  std::vector<std::string> names;
  const OpenedKey key(path);
  if (!key) return names;
  char name[kBufferSize];
  for (std::uint32_t index = 0; names.size() < kRegistryItemLimit; ++index) {
    // Any failure ends the list, not just the end of the keys.
    if (platform::RegEnumKey(key.get(), index, name, sizeof name) != platform::NO_ERROR) break;
    names.emplace_back(name);
  }
  return names;
}

std::vector<NamedValue> ListStringValues(const KeyPath& path) {
  const platform::RegistryCall call(platform::RegistryCall::kReads);
  std::vector<NamedValue> values;
  const OpenedKey key(path);
  if (!key) return values;
  std::vector<char> name(kBufferSize);
  std::vector<unsigned char> data(kBufferSize);
  std::uint32_t longest_name = 0, longest_data = 0;
  // Sizes the buffers for the longest name and data under this key. If the query fails, they keep
  // kBufferSize.
  if (platform::RegQueryInfoKey(key.get(), nullptr, nullptr, nullptr, &longest_name,
                                &longest_data) == platform::NO_ERROR) {
    name.resize(longest_name + 2);
    data.resize(longest_data + 2);
  }
  for (std::uint32_t index = 0; values.size() < kRegistryItemLimit; ++index) {
    // The call replaces both sizes with the lengths it found, so they are set to the full buffer
    // sizes again for each value.
    auto name_size = static_cast<std::uint32_t>(name.size());
    auto data_size = static_cast<std::uint32_t>(data.size());
    std::uint32_t type = platform::REG_NONE;
    if (platform::RegEnumValue(key.get(), index, name.data(), &name_size, nullptr, &type,
                               data.data(), &data_size) != platform::NO_ERROR)
      break;
    // Values of other types are passed over and do not count towards kRegistryItemLimit, which
    // bounds the values kept, not the index.
    if (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ)
      values.push_back({std::string(name.data(), name_size), AsText(data.data(), data_size)});
  }
  return values;
}

// Checks each name between backslashes: "A\..\B" is refused, "A\.B" is not. The "<=" lets the
// empty piece after a final backslash, or an empty subkey, pass through the loop once.
bool IsNameableSubkey(std::string_view subkey) {
  std::size_t start = 0;
  while (start <= subkey.size()) {
    std::size_t end = subkey.find('\\', start);
    if (end == std::string_view::npos) end = subkey.size();
    const std::string_view name = subkey.substr(start, end - start);
    if (name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// False only for a subkey with a "." or ".." name. Every other outcome answers true, also when the
// key could not be opened or created, so true does not prove that anything was written.
bool SetKeyValue(const KeyPath& path, const std::string& subkey, const std::string& name,
                 const std::string& data) {
  if (!IsNameableSubkey(subkey)) return false;
  // A value is not written directly into a root named alone; with a subkey the root serves as the
  // parent.
  if (path.root == 0 || (path.root_alone && subkey.empty())) return true;
  const platform::RegistryCall call(platform::RegistryCall::kWrites);
  const OpenedKey key(path);
  if (!key) return true;
  platform::HKEY target = key.get();
  // Stays 0 when no subkey is asked for, so the close at the end touches only a key created here;
  // the parent is closed by OpenedKey.
  platform::HKEY created = 0;
  if (!subkey.empty()) {
    if (platform::RegCreateKeyEx(key.get(), subkey.c_str(), 0, "", 0, kAccess, nullptr, &created,
                                 nullptr) != platform::NO_ERROR)
      return true;
    target = created;
  }
  // The terminating zero is part of the stored data.
  platform::RegSetValueEx(target, name.c_str(), 0, platform::REG_SZ,
                          reinterpret_cast<const unsigned char*>(data.c_str()),
                          static_cast<std::uint32_t>(data.size() + 1));
  if (created != 0) platform::RegCloseKey(created);
  return true;
}

void DeleteKey(const KeyPath& path) {
  // Tests the sub-path rather than root_alone, so a path that normalises back to its root is also
  // left alone.
  if (path.root == 0 || path.sub_path.empty()) return;
  platform::RegDeleteKey(path.root, path.sub_path.c_str());
}

void DeleteKeyValue(const KeyPath& path, const std::string& name) {
  const platform::RegistryCall call(platform::RegistryCall::kWrites);
  if (path.root == 0 || path.sub_path.empty()) return;
  const OpenedKey key(path);
  if (key) platform::RegDeleteValue(key.get(), name.c_str());
}

// Only the end of the enumeration (ERROR_NO_MORE_ITEMS) or a failure of
// the registry itself ends the walk; a value too long for the buffers is
// counted and skipped. An empty directory gets no "/": that would name "/".
ShellFolders ListShellFolders() {
  const platform::RegistryCall call(platform::RegistryCall::kReads);
  ShellFolders folders;
  const OpenedKey key(platform::HKEY_CURRENT_USER, kShellFoldersKey);
  if (!key) return folders;
  char name[kBufferSize];
  unsigned char data[kBufferSize];
  std::uint32_t index = 0;
  for (; index < kRegistryItemLimit; ++index) {
    std::uint32_t name_size = sizeof name, data_size = sizeof data, type = 0;
    const platform::APIRET rc =
        platform::RegEnumValue(key.get(), index, name, &name_size, nullptr, &type, data, &data_size);
    if (rc == platform::ERROR_MORE_DATA) continue;
    if (rc != platform::NO_ERROR) break;
    std::string directory = AsText(data, data_size);
    if (!directory.empty() && directory.back() != '/') directory += '/';
    // The number is the value's position, not its place in items. If the second of three values is
    // too long, the items are numbered 1 and 3.
    folders.items.push_back({static_cast<long>(index) + 1, std::string(name, name_size), directory});
  }
  // Counts every value walked, skipped ones too, so it can exceed items.size(); in the case above
  // it is 3 for two items.
  folders.count = static_cast<long>(index);
  return folders;
}

}  // namespace dirs
