// korvan-lists: the shared stem-list store of the KORVAN REXX package from
// the shell. It is one more user of the store: every command takes the
// store's mutex, so it is safe while REXX programs use the lists.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stemlists/filetext.h"
#include "stemlists/items.h"
#include "stemlists/listfile.h"
#include "stemlists/record.h"
#include "stemlists/store.h"

namespace {

// These are the statuses the help text promises to scripts. 0 has no name and is returned as a
// plain number.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kUnusable = 3;

constexpr const char* kHelp =
    "usage: korvan-lists COMMAND [ARGUMENTS]\n"
    "\n"
    "Looks at and changes the stem lists that REXX programs share through the\n"
    "KORVAN package (those of $KORVAN_INSTANCE when it is set). The lists live\n"
    "as long as some process has the package loaded. NAME is a list name in\n"
    "any case.\n"
    "\n"
    "commands:\n"
    "  list                every list: name, item count and bytes, tab-separated\n"
    "  show NAME           each item: position, id, target, stem and variables\n"
    "                      (values quoted, control characters escaped)\n"
    "  free NAME           removes the list with all its items\n"
    "  export NAME FILE    writes the list to FILE as stem-list file text\n"
    "  import NAME FILE    appends the items of a stem-list file to the list\n"
    "  check               checks the store's table, directory, blocks and\n"
    "                      journal, and says what it found\n"
    "\n"
    "exit status: 0 done (check: consistent), 1 the list or file could not be\n"
    "read or changed (check: problems found), 2 wrong usage, 3 the store\n"
    "cannot be used.\n";

// Hands the status back so that a caller can report and leave in one statement. Messages go to
// stderr, so redirected output holds only data.
int Fail(const std::string& message, int status = kFailed) {
  std::fprintf(stderr, "korvan-lists: %s\n", message.c_str());
  return status;
}

// Writes by length and not as a C string, so a zero byte in the text does not cut the output
// short.
void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What a terminal would act on written as an escape, and \ and " too so
// that a value's end is plain.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test for less than
    // 0x20. The cast keeps such bytes, as in UTF-8 text, out of the escapes.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out.append(1, '\\').append(1, c);
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (byte < 0x20 || byte == 0x7f) {
      // Room for a backslash, x, two digits and the terminating zero: byte 0x1b becomes \x1b.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + Escaped(text) + "\""; }

// With no lists it prints nothing and still returns 0.
int List() {
  for (const stemlists::ListSummary& list : stemlists::StemListSummaries())
    std::printf("%s\t%u\t%llu\n", list.name.c_str(), list.items,
                static_cast<unsigned long long>(list.bytes));
  return 0;
}

// Items are printed as they are parsed, so when one cannot be read, those before it are already on
// stdout and the status is 1.
int Show(const std::string& name) {
  const auto items = stemlists::StemListItems(name);
  if (!items) return Fail("no list " + name);
  for (const stemlists::StoredItem& item : *items) {
    const std::optional<stemlists::ItemView> view = stemlists::ParseRecord(item.record);
    if (!view) return Fail(name + ": item " + std::to_string(item.position + 1) + " cannot be read");
    // Positions count from 0 in the store and from 1 for the user: position 0 prints as item 1.
    // The id is printed as stored.
    Print("item " + std::to_string(item.position + 1) + "  id " + std::to_string(item.id) +
          "  target " + Quoted(view->target) + "  stem " + std::string(view->stem) + "\n");
    // A stem S with tail 1 and the value a"b prints as S.1 = "a\"b", indented below its item.
    for (const auto& [tail, value] : view->variables)
      Print("  " + std::string(view->stem) + "." + Escaped(tail) + " = " + Quoted(value) + "\n");
  }
  return 0;
}

// The two calls run in order and stop at the first failure, so the drop is reached only once the
// list is open. Either failure gives the same message.
int Free(const std::string& name) {
  // Opened first: the store removes only a list its remover has open.
  if (!stemlists::AttachStemList(name, false) || !stemlists::DropStemList(name))
    return Fail("no list " + name);
  return 0;
}

int Export(const std::string& name, const std::string& file) {
  // The list is looked up before the file is touched, so a mistyped list name leaves an existing
  // file as it was.
  const auto items = stemlists::StemListItems(name);
  if (!items) return Fail("no list " + name);
  // The whole text is gathered first and written by one call. A list without items still gets its
  // file written, with empty text.
  std::string text;
  for (const stemlists::StoredItem& item : *items) text += stemlists::ItemFileText(item);
  if (!stemlists::WriteStemFileText(file, false, text)) return Fail("cannot write " + file);
  return 0;
}

int Import(const std::string& name, const std::string& file) {
  // Tested before the list is attached, because attaching with true may make the list: an
  // unreadable file must not leave a new, empty one behind.
  if (!stemlists::IsReadableStemFile(file)) return Fail("cannot read " + file);
  if (!stemlists::AttachStemList(name, true)) return Fail("cannot make list " + name);
  for (const stemlists::FileItem& item : stemlists::ReadStemListFile(file)) {
    // Stops at the first item the store refuses. Items put before it are not taken back here, so a
    // failed import can leave part of the file in the list.
    if (!stemlists::PutStemItemRecord(name, item.id, item.record))
      return Fail(name + ": an item could not be added");
  }
  return 0;
}

int Check() {
  const std::optional<stemlists::StoreCheck> check = stemlists::CheckStemStore();
  if (!check) return Fail("the store cannot be used", kUnusable);
  // A repair alone does not change the exit status: with no problems left the result is still 0.
  if (check->repaired)
    std::printf("repaired: a process died while changing the store; its change was finished or "
                "dropped\n");
  for (const std::string& problem : check->problems) std::printf("problem: %s\n", problem.c_str());
  std::printf("%u lists, %s\n", check->lists,
              check->problems.empty() ? "consistent" : "NOT consistent");
  return check->problems.empty() ? 0 : kFailed;
}

// Arguments are judged before the store is touched, so wrong usage gives 2 even when the store
// cannot be used.
int Run(const std::string& command, const std::vector<std::string>& args) {
  const std::size_t n = args.size();
  const bool named = command == "show" || command == "free" || command == "export" ||
                     command == "import";
  const bool known = ((command == "list" || command == "check") && n == 0) ||
                     ((command == "show" || command == "free") && n == 1) ||
                     ((command == "export" || command == "import") && n == 2);
  if (!known) return Fail("wrong command or arguments; see korvan-lists --help", kUsage);
  // Reading args[0] relies on the test above: each named command has at least one argument by now.
  // The name is normalized here once, so the handlers all get the same form.
  std::string name = named ? args[0] : "";
  if (named && !stemlists::NormalizeListName(name))
    return Fail("a list name has 1 to 255 characters", kUsage);
  // The check takes the mutex first itself, to see a holder that died.
  if (command == "check") return Check();
  if (!stemlists::StoreUsable()) return Fail("the store cannot be used", kUnusable);
  if (command == "list") return List();
  if (command == "show") return Show(name);
  if (command == "free") return Free(name);
  if (command == "export") return Export(name, args[1]);
  // Only import is left: the test for known commands lets six through and the other five have
  // returned.
  return Import(name, args[1]);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Only the first argument is looked at for options, so in "show --help" the second word is a
  // list name.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.empty()) return Fail("no command; see korvan-lists --help", kUsage);
  if (args[0].starts_with("-")) return Fail("unknown option " + args[0] + "; see korvan-lists --help", kUsage);
  const std::string command = args[0];
  // Removes the command word, so that args[0] in Run is the first real argument.
  args.erase(args.begin());
  return Run(command, args);
}
