// korvan-reg: looks at and repairs the registry database that REXX programs
// use through the package, and exports it as text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "value_text.h"

namespace {

using namespace platform;
using korvan_reg::Encode;
using korvan_reg::ExportLine;
using korvan_reg::KeyHeader;
using korvan_reg::Shown;
using korvan_reg::TypeName;
using korvan_reg::Value;

// Statuses from the help text: 1 concerns one key or value, 2 the command line, 3 the database
// file as a whole.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kUnusable = 3;

constexpr const char* kHelp =
    "usage: korvan-reg [--file FILE] COMMAND [ARGUMENTS]\n"
    "\n"
    "Looks at and changes the registry database of the KORVAN REXX package:\n"
    "FILE, else $KORVAN_REGISTRY, else $XDG_CONFIG_HOME/korvan/registry.db\n"
    "(~/.config/korvan/registry.db). KEY is a root (HKEY_CLASSES_ROOT,\n"
    "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, or HKCR, HKCU, HKLM,\n"
    "HKU; any case) optionally followed by \\ and a path of subkeys.\n"
    "An empty NAME is the key's default value.\n"
    "\n"
    "commands:\n"
    "  list KEY                  subkeys (ending in \\) and values of KEY\n"
    "  get KEY [NAME]            the data of a value\n"
    "  set KEY NAME DATA [TYPE]  sets a value, creating KEY; TYPE is REG_SZ\n"
    "                            (default), REG_EXPAND_SZ, REG_DWORD, REG_QWORD\n"
    "                            (DATA a decimal number) or REG_BINARY (DATA\n"
    "                            hex digits)\n"
    "  create KEY                creates KEY and its missing parents\n"
    "  delete-key [-r] KEY       deletes KEY; with -r also its subkeys\n"
    "  delete-value KEY NAME     deletes a value\n"
    "  export [KEY]              writes KEY (default: all roots) and everything\n"
    "                            below it as text\n"
    "  check                     says whether the database can be used\n"
    "\n"
    "exit status: 0 done, 1 the key or value could not be read or changed,\n"
    "2 wrong usage, 3 the database file is unusable or read-only.\n";

struct Root {
  const char* name;
  const char* abbreviation;
  HKEY handle;
};
// ParseKey searches this table, and an export without a key writes the roots in this order. The
// table is static, so a KeyName can keep a pointer into it.
constexpr Root kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", "HKU", HKEY_USERS},
};

struct KeyName {
  // Points into kRoots. Full() follows it without a test, so a KeyName needs its root set before
  // it is used.
  const Root* root = nullptr;
  std::string path;  // below the root, without trailing backslashes
  // The inner parentheses make a std::string first. Without them two character pointers would be
  // added, which does not compile.
  std::string Full() const { return path.empty() ? root->name : root->name + ("\\" + path); }
};

std::optional<KeyName> ParseKey(std::string_view text) {
  const std::size_t slash = text.find('\\');
  // Without a backslash the position is npos, and substr then takes the whole text as the root.
  const std::string_view root = text.substr(0, slash);
  for (const Root& candidate : kRoots) {
    if (!EqualsNoCase(root, candidate.name) && !EqualsNoCase(root, candidate.abbreviation))
      continue;
    // Only trailing backslashes go, so a root followed by nothing but backslashes means the root
    // itself. A path that begins with a backslash and goes on is kept as typed, and the registry
    // call refuses it.
    KeyName key{&candidate, slash == std::string_view::npos ? "" : std::string(text.substr(slash + 1))};
    while (!key.path.empty() && key.path.back() == '\\') key.path.pop_back();
    return key;
  }
  return std::nullopt;
}

// Asks anew each time, so messages name the file that --file put into the environment.
std::string File() { return RegistryFileName(); }

// Returns the status it was given, so a handler can end with it directly. stdout is left to the
// data.
int Fail(const std::string& message, int status = kFailed) {
  std::fprintf(stderr, "korvan-reg: %s\n", message.c_str());
  return status;
}

// The reason a call failed, in words.
int Explain(APIRET rc, const std::string& what) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND: return Fail(what + ": not found");
    case ERROR_BAD_PATHNAME: return Fail(what + ": a key path cannot begin with \\");
    case ERROR_INVALID_PARAMETER: return Fail(what + ": a key name is longer than 1023 bytes");
    // This case and the busy one concern the file and not the key, so they name the file and
    // return 3 where the others return 1.
    case ERROR_BADDB: return Fail(File() + " is not a registry database", kUnusable);
    case ERROR_BUSY: return Fail(File() + " is busy: another process is writing it", kUnusable);
    case ERROR_KEY_DELETED: return Fail(what + ": deleted meanwhile");
    case ERROR_ACCESS_DENIED:
      // One code covers two causes. Asking for the state of the database again tells a read-only
      // file, status 3, from a refusal of this one key, status 1.
      if (CheckRegistry() == RegistryState::kReadOnly)
        return Fail(File() + " is read-only: nothing was changed", kUnusable);
      return Fail(what + ": refused (a root key, or a key with subkeys: use delete-key -r)");
    default: return Fail(what + ": the registry call failed with code " + std::to_string(rc));
  }
}

// An open key, closed at the end of its scope.
class Key {
 public:
  // Runs on each return path, so the handlers can leave early without closing anything. A handle
  // of 0 means there is nothing to close.
  ~Key() { if (key_ != 0) RegCloseKey(key_); }
  APIRET Open(const KeyName& name) {
    return RegOpenKeyEx(name.root->handle, name.path.c_str(), 0, KEY_READ, &key_);
  }
  // Set writes its value through this handle, hence the full access where Open asks only to read.
  APIRET Create(const KeyName& name) {
    return RegCreateKeyEx(name.root->handle, name.path.c_str(), 0, "", 0, KEY_ALL_ACCESS, nullptr,
                          &key_, nullptr);
  }
  HKEY get() const { return key_; }

 private:
  // Holds one handle for the life of the object. Call Open or Create once per Key: a second call
  // would overwrite the handle and the first would stay open.
  HKEY key_ = 0;
};

// Copies the names into a vector before the caller does anything with them, so ExportKey can open
// and close children without an enumeration under way. If the key cannot be queried the result is
// empty.
std::vector<std::string> Subkeys(HKEY key) {
  std::vector<std::string> names;
  std::uint32_t count = 0, longest = 0;
  if (RegQueryInfoKey(key, &count, &longest, nullptr, nullptr, nullptr) != NO_ERROR) return names;
  // The longest length does not count the terminating zero, so one more byte is needed.
  std::vector<char> name(longest + 1);
  for (std::uint32_t i = 0;
       RegEnumKey(key, i, name.data(), static_cast<std::uint32_t>(name.size())) == NO_ERROR; ++i)
    names.emplace_back(name.data());
  return names;
}

// Reads a key's values in full, in the order the registry numbers them. List, Get and ExportKey
// all work from this copy.
std::vector<Value> Values(HKEY key) {
  std::vector<Value> values;
  std::uint32_t longest_name = 0, longest_data = 0;
  if (RegQueryInfoKey(key, nullptr, nullptr, nullptr, &longest_name, &longest_data) != NO_ERROR)
    return values;
  std::vector<char> name(longest_name + 1);
  // The extra byte keeps the buffer from being empty when no value has data, so data() points at
  // real storage.
  std::vector<unsigned char> data(longest_data + 1);
  for (std::uint32_t i = 0;; ++i) {
    // Both sizes go in as the room available and come back as the length used, so they are set
    // again each round. Otherwise a two-byte name would leave room for only two bytes to the next
    // one.
    auto name_size = static_cast<std::uint32_t>(name.size());
    auto data_size = static_cast<std::uint32_t>(data.size());
    Value value;
    if (RegEnumValue(key, i, name.data(), &name_size, nullptr, &value.type, data.data(),
                     &data_size) != NO_ERROR)
      return values;
    // Assigned by the returned lengths and not up to a zero, because binary data may hold zeros
    // anywhere and a string's own terminator belongs to its data.
    value.name.assign(name.data(), name_size);
    value.data.assign(reinterpret_cast<const char*>(data.data()), data_size);
    values.push_back(std::move(value));
  }
}

// Writes the key's header, its values and a blank line, then goes down into each subkey in turn,
// so a parent stands before its children. The name serves only for printing; children are opened
// relative to the handle.
void ExportKey(HKEY key, const std::string& name) {
  std::printf("%s\n", KeyHeader(name).c_str());
  for (const Value& value : Values(key)) std::printf("%s\n", ExportLine(value).c_str());
  std::printf("\n");
  for (const std::string& subkey : Subkeys(key)) {
    HKEY child = 0;
    if (RegOpenKeyEx(key, subkey.c_str(), 0, KEY_READ, &child) != NO_ERROR) continue;
    ExportKey(child, name + "\\" + subkey);
    // Closed only after its whole subtree is written, so one handle per level is open at a time.
    RegCloseKey(child);
  }
}

// Subkeys come first, each with a trailing backslash that sets it apart from the value lines,
// which have three tab-separated fields.
int List(const KeyName& name) {
  Key key;
  if (const APIRET rc = key.Open(name); rc != NO_ERROR) return Explain(rc, name.Full());
  for (const std::string& subkey : Subkeys(key.get())) std::printf("%s\\\n", subkey.c_str());
  for (const Value& value : Values(key.get()))
    std::printf("%s\t%s\t%s\n", value.name.empty() ? "(default)" : value.name.c_str(),
                TypeName(value.type).c_str(), Shown(value).c_str());
  return 0;
}

int Get(const KeyName& name, const std::string& value_name) {
  Key key;
  if (const APIRET rc = key.Open(name); rc != NO_ERROR) return Explain(rc, name.Full());
  // Searches by comparing names without regard to case. An empty name matches the value with the
  // empty name, which is the key's default value.
  for (const Value& value : Values(key.get())) {
    if (!EqualsNoCase(value.name, value_name)) continue;
    const std::string shown = Shown(value);
    // String data can hold zero bytes inside, and %s would stop at the first. The line end is
    // added separately.
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::printf("\n");
    return 0;
  }
  return Fail(name.Full() + ": no value \"" + value_name + "\"");
}

int Set(const KeyName& name, const std::string& value_name, const std::string& data,
        const std::string& type) {
  std::uint32_t code = REG_SZ;
  // The data is encoded before the key is created, so data that does not fit its type leaves the
  // database unchanged.
  const std::optional<std::string> bytes = Encode(type, data, code);
  if (!bytes) return Fail("\"" + data + "\" is not data of type " + type, kUsage);
  Key key;
  if (const APIRET rc = key.Create(name); rc != NO_ERROR) return Explain(rc, name.Full());
  // The size passed includes the terminating zero that Encode adds to strings: the text abc is
  // stored as four bytes.
  const APIRET rc = RegSetValueEx(key.get(), value_name.c_str(), 0, code,
                                  reinterpret_cast<const unsigned char*>(bytes->data()),
                                  static_cast<std::uint32_t>(bytes->size()));
  return rc == NO_ERROR ? 0 : Explain(rc, name.Full());
}

// Only the result matters here; the handle is closed when the Key goes out of scope.
int Create(const KeyName& name) {
  Key key;
  const APIRET rc = key.Create(name);
  return rc == NO_ERROR ? 0 : Explain(rc, name.Full());
}

int DeleteKey(const KeyName& name, bool recursive) {
  // An empty path means the root itself. It is turned away here, before a recursive delete could
  // be given a root with nothing below it named.
  if (name.path.empty()) return Fail(name.Full() + ": a root key is never deleted");
  // The plain delete is refused for a key that has subkeys, and Explain then points to -r.
  const APIRET rc = recursive ? RegDeleteTree(name.root->handle, name.path.c_str())
                              : RegDeleteKey(name.root->handle, name.path.c_str());
  return rc == NO_ERROR ? 0 : Explain(rc, name.Full());
}

int DeleteValue(const KeyName& name, const std::string& value_name) {
  Key key;
  if (const APIRET rc = key.Open(name); rc != NO_ERROR) return Explain(rc, name.Full());
  const APIRET rc = RegDeleteValue(key.get(), value_name.c_str());
  // Once the key is open, "not found" can only mean the value, so the message names it as well as
  // the key.
  return rc == NO_ERROR ? 0 : Explain(rc, name.Full() + ": value \"" + value_name + "\"");
}

int Export(const std::vector<KeyName>& names) {
  std::printf("; KORVAN registry export of %s\n\n", File().c_str());
  for (const KeyName& name : names) {
    Key key;
    // Stops at the first key that cannot be opened. What was printed before it stays on stdout, so
    // a caller has to look at the exit status.
    if (const APIRET rc = key.Open(name); rc != NO_ERROR) return Explain(rc, name.Full());
    ExportKey(key.get(), name.Full());
  }
  return 0;
}

// The database must be usable before anything is read, and writable before
// anything is changed.
int CheckFile(bool writes) {
  // Receives the cause in words, which only the two messages for an unusable file print.
  std::string detail;
  switch (CheckRegistry(&detail)) {
    case RegistryState::kUsable: return 0;
    case RegistryState::kReadOnly:
      // A read-only database is good enough for list, get, export and check, so only a changing
      // command fails here.
      return writes ? Fail(File() + " is read-only: nothing was changed", kUnusable) : 0;
    case RegistryState::kNotDatabase:
      return Fail(File() + " is not a registry database (" + detail + ")", kUnusable);
    case RegistryState::kUnavailable:
      return Fail("cannot open or create " + File() + " (" + detail + ")", kUnusable);
  }
  // Reached only for a state the switch does not name; it counts as unusable.
  return kUnusable;
}

// Takes its own copy of the arguments, because -r is removed from it and args[0] must then be the
// key.
int Run(const std::string& command, std::vector<std::string> args) {
  const bool recursive = command == "delete-key" && !args.empty() &&
                         (args[0] == "-r" || args[0] == "--recursive");
  if (recursive) args.erase(args.begin());
  std::vector<KeyName> keys;
  if (!args.empty()) {
    // For each command that takes arguments the first one is a key, so it is parsed before the
    // command is known. After this, keys holds one entry if there were arguments and none
    // otherwise.
    const std::optional<KeyName> key = ParseKey(args[0]);
    if (!key) return Fail("\"" + args[0] + "\" does not begin with a root key", kUsage);
    keys.push_back(*key);
  }
  const std::size_t n = args.size();
  // Decides both whether a read-only file is refused and which kind of transaction is opened. A
  // new command that changes the database has to be added here too.
  const bool writes = command == "set" || command == "create" || command == "delete-key" ||
                      command == "delete-value";
  // n no longer counts -r, so "delete-key -r KEY" arrives with n of 1. These counts are what make
  // the keys[0] and args[1] below valid.
  const bool known = (command == "list" && n == 1) || (command == "get" && (n == 1 || n == 2)) ||
                     (command == "set" && (n == 3 || n == 4)) || (command == "create" && n == 1) ||
                     (command == "delete-key" && n == 1) || (command == "delete-value" && n == 2) ||
                     (command == "export" && n <= 1) || (command == "check" && n == 0);
  if (!known) return Fail("wrong command or arguments; see korvan-reg --help", kUsage);
  if (const int status = CheckFile(writes); status != 0) return status;
  // One transaction for the whole command: an export is one state of the
  // database, and a set creates its key and value together.
  const RegistryCall call(writes ? RegistryCall::kWrites : RegistryCall::kReads);
  if (command == "list") return List(keys[0]);
  // A missing name becomes the empty one, which asks for the default value.
  if (command == "get") return Get(keys[0], n == 2 ? args[1] : "");
  if (command == "set") return Set(keys[0], args[1], args[2], n == 4 ? args[3] : "REG_SZ");
  if (command == "create") return Create(keys[0]);
  if (command == "delete-key") return DeleteKey(keys[0], recursive);
  if (command == "delete-value") return DeleteValue(keys[0], args[1]);
  if (command == "export") {
    // With no key given, each root is added with an empty path, which exports everything.
    if (keys.empty())
      for (const Root& root : kRoots) keys.push_back({&root, ""});
    return Export(keys);
  }
  // Only check gets here, and an unusable file has already returned above. The state is asked for
  // again because CheckFile gives 0 for a read-only file too.
  std::printf("%s: usable%s\n", File().c_str(),
              CheckRegistry() == RegistryState::kReadOnly ? " (read-only)" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Options count only before the command, so later arguments such as DATA may begin with a dash.
  // Each --file removes two arguments, and with several of them the last one holds.
  while (!args.empty() && args[0].starts_with("-")) {
    if (args[0] == "--help" || args[0] == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (args[0] != "--file") return Fail("unknown option " + args[0] + "; see korvan-reg --help", kUsage);
    if (args.size() < 2 || args[1].empty()) return Fail("--file needs a file name", kUsage);
    // Has to happen before Run, whose registry calls look up the file name. The 1 replaces a value
    // inherited from the shell; setenv copies the text, so erasing the argument afterwards does no
    // harm.
    setenv("KORVAN_REGISTRY", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Fail("no command; see korvan-reg --help", kUsage);
  const std::string command = args[0];
  args.erase(args.begin());
  return Run(command, std::move(args));
}
