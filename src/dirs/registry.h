#pragma once
// The registry functions' operations: key paths as REXX programs write
// them, and the listings and changes behind dirregistry, getkeyvalues,
// setkeyvalue, deletekey, deletekeyvalue and getshellfolders. Failures of the
// registry are never reported: a listing ends where a call failed, a change
// that fails is simply not made. Each operation is one registry transaction.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace dirs {

// Items of one stem listing: its counters are 16-bit signed values.
inline constexpr std::size_t kRegistryItemLimit = 32767;

// A key path "ROOT\sub\path": `root` is 0 for a path that does not begin
// with one of the four root names (compared with case) followed by a
// backslash or the end. `sub_path` is normalised: a trailing "\." names the
// key itself and each trailing "\.." its parent, never above the root; one
// trailing backslash goes. Backslashes stay backslashes.
struct KeyPath {
  platform::HKEY root = 0;
  std::string sub_path;
  bool root_alone = false;  // the path is the root name itself
};

KeyPath ResolveKeyPath(std::string_view path);
std::string NormaliseSubPath(std::string sub_path);

struct NamedValue {
  std::string name;
  std::string data;  // a string's terminating zero is not part of it
};

std::vector<std::string> ListSubkeys(const KeyPath& path);
// REG_SZ and REG_EXPAND_SZ values only, unexpanded.
std::vector<NamedValue> ListStringValues(const KeyPath& path);

// True unless a name of the backslash-separated `subkey` is "." or "..":
// at the end of a path those name the key and its parent, so a key of that
// name could never be reached again.
bool IsNameableSubkey(std::string_view subkey);

// Creates `subkey` under the key when it is not empty and sets the value
// there (or in the key itself) as REG_SZ. On a root alone only a named
// subkey is written to. False, with nothing written, only for a subkey
// that is not nameable; other failures are not reported.
bool SetKeyValue(const KeyPath& path, const std::string& subkey, const std::string& name,
                 const std::string& data);
// Never a root: these need a sub path.
void DeleteKey(const KeyPath& path);
void DeleteKeyValue(const KeyPath& path, const std::string& name);

// The values of the user's shell-folders key: `count` is where the
// enumeration ended, and counts also values that could not be read, which
// have no item.
struct ShellFolders {
  long count = 0;
  struct Item {
    long number;  // from 1
    std::string folder, directory;
  };
  std::vector<Item> items;
};
ShellFolders ListShellFolders();

}  // namespace dirs
