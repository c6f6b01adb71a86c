// REXX entries of the dialog scripts. File names keep their case; the
// title, the argument list's name and the markers are upper case. A temp
// directory or name longer than the argument limit gives "" and creates
// nothing; libraries of any size are appended whole.
#include <string>
#include <vector>

#include "files/names.h"
#include "files/stems.h"
#include "frame/entry.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "platform/text.h"
#include "scripts/dialogs.h"
#include "search/archive.h"
#include "stemlists/items.h"
#include "stemlists/store.h"

namespace {

constexpr std::string_view kListEventTypesMarker = "-LISTEVENTTYPES-";
constexpr std::string_view kArgListMarker = "-ARGLIST-";
constexpr std::string_view kLibListMarker = "-LIBLIST-";
constexpr const char* kArgStem = "ZOLTArgs!";
constexpr const char* kArgListStem = "ZOLTARGS!";
constexpr const char* kTempPrefix = "TMP";

std::string ReadingName(const std::string& name) {
  return files::ResolveFileName(name, files::ResolveMode::kExisting, files::Search::kAlsoPath);
}

// Cuts the name at the marker (found in its upper-cased form); true when
// it was there.
bool CutListEventTypesMarker(std::string& name) {
  const std::size_t at = platform::AsciiUpper(name).find(kListEventTypesMarker);
  if (at == std::string::npos) return false;
  name.resize(at);
  return true;
}

// The temporary file, made empty: the given name in the temp directory, or
// a new name there. Empty when it cannot be made.
std::string MakeTempFile(const frame::Args& args, std::size_t dir_at) {
  std::string dir = args[dir_at];
  if (dir.empty()) dir = platform::GetTempPath();
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string& name = args[dir_at + 1];
  std::string temp;
  if (name.empty()) {
    if (platform::GetTempFileName(dir, kTempPrefix, 0, &temp) == 0) return {};
    return temp;
  }
  temp = files::ResolveFileName(dir == "/" ? dir + name : dir + "/" + name,
                                files::ResolveMode::kForWriting);
  if (temp.empty() || !platform::WriteFileAtomically(temp, "")) return {};
  return temp;
}

struct DialogArguments {
  std::vector<std::string> values;
  std::vector<std::string> libraries;
};

// After "-ARGLIST-" the arguments up to "-LIBLIST-" are the dialog's, the
// rest libraries; without the marker every one is a library.
DialogArguments SplitDialogArguments(const frame::Args& args, std::size_t from) {
  DialogArguments out;
  std::size_t i = from;
  if (i < args.count() && args[i] == kArgListMarker) {
    for (++i; i < args.count() && args[i] != kLibListMarker; ++i) out.values.push_back(args[i]);
    ++i;
  }
  for (; i < args.count(); ++i) out.libraries.push_back(args[i]);
  return out;
}

// ZOLTArgs!.1 ... and ZOLTArgs!.0 in the caller, and the stem as the only
// item of the list named after the temporary file.
void StoreDialogArguments(const std::vector<std::string>& values, const std::string& list) {
  for (std::size_t i = 0; i < values.size(); ++i)
    frame::SetVar(frame::StemTailName(kArgStem, std::to_string(i + 1)), values[i]);
  frame::SetVar(frame::StemTailName(kArgStem, "0"), std::to_string(values.size()));
  if (list.empty()) return;
  if (stemlists::AttachStemList(list, false)) stemlists::DropStemList(list);
  stemlists::RemoveStemItem(list, {kArgListStem, 0, ""}, 0);
  stemlists::WriteStemItem(list, kArgListStem, 0, "");
}

// The script followed by each library that can be read, in order.
std::optional<std::string> DialogText(const std::string& script,
                                      const std::vector<std::string>& libraries) {
  std::optional<std::string> text = files::ReadWholeFile(script);
  if (!text) return std::nullopt;
  for (const std::string& library : libraries) {
    const std::string resolved = ReadingName(library);
    if (resolved.empty()) continue;
    if (const std::optional<std::string> more = files::ReadWholeFile(resolved)) *text += *more;
  }
  return text;
}

std::string ListNameOf(const std::string& temp) {
  std::string list = temp.substr(temp.rfind('/') + 1);
  return stemlists::NormalizeListName(list) ? list : std::string();
}

std::string WriteStarter(const std::string& temp) {
  std::string starter;
  if (platform::GetTempFileName(platform::GetTempPath(), kTempPrefix, 0, &starter) == 0) return {};
  if (platform::WriteFileAtomically(starter, scripts::StarterProgram(temp))) return starter;
  platform::DeleteFile(starter);
  return {};
}

// The dialog script is argument `at`, the temp directory and name follow.
std::string RunDialogScript(const frame::Args& args, std::size_t at) {
  if (args.cut(at) || args.cut(at + 1) || args.cut(at + 2)) return "";
  std::string name = args[at];
  scripts::DialogRun run;
  run.list_event_types = CutListEventTypesMarker(name);
  const std::string script = ReadingName(name);
  if (script.empty()) return "";
  run.temp_path = MakeTempFile(args, at + 1);
  if (run.temp_path.empty()) return "";
  const DialogArguments arguments = SplitDialogArguments(args, at + 3);
  if (!arguments.values.empty()) {
    run.list_name = ListNameOf(run.temp_path);
    StoreDialogArguments(arguments.values, run.list_name);
  }
  const std::optional<std::string> text = DialogText(script, arguments.libraries);
  if (text && platform::WriteFileAtomically(run.temp_path, *text))
    run.title = scripts::FindDialogTitle(std::string_view(*text).substr(0, scripts::kTitleSearchBytes));
  frame::SetVar(frame::ResultName("TITLE"), run.title);
  if (!run.title.empty()) run.starter_path = WriteStarter(run.temp_path);
  if (run.starter_path.empty()) {
    scripts::RemoveDialogFiles(run);
    return "";
  }
  const std::string temp = run.temp_path;
  scripts::StartDialogThread(std::move(run));
  return temp;
}

}  // namespace

KORVAN_FUNCTION(runtempzoltscript, {.min_args = 1, .max_args = frame::kAnyCount}) {
  return RunDialogScript(args, 0);
}

// The archive's files are unpacked first, as exportfilesfromfile does.
KORVAN_FUNCTION(runtempzoltmultiscript, {.min_args = 2, .max_args = frame::kAnyCount}) {
  if (args.cut(0)) return "";
  const std::string archive = ReadingName(args[0]);
  if (archive.empty()) return "";
  search::ExportFiles(archive);
  return RunDialogScript(args, 1);
}
