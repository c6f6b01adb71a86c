// REXX entries that run scripts on threads of the process and register
// functions listed in a file.
#include <algorithm>
#include <string>
#include <string_view>

#include "files/names.h"
#include "files/stems.h"
#include "frame/entry.h"
#include "frame/interpreter.h"
#include "scripts/script_runner.h"

namespace {

// Characters kept of each field of a function list line.
constexpr std::size_t kFieldLimit = 1023;

std::string ReadingName(const std::string& name) {
  return files::ResolveFileName(name, files::ResolveMode::kExisting, files::Search::kAlsoPath);
}

// The line's three fields split at its first two commas; false for a line
// with fewer commas or an empty field.
bool SplitFunctionLine(std::string_view line, scripts::AddedFunction& out) {
  const std::size_t first = line.find(',');
  if (first == std::string_view::npos) return false;
  const std::size_t second = line.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  out.name = std::string(line.substr(0, std::min(first, kFieldLimit)));
  out.module = std::string(line.substr(first + 1, std::min(second - first - 1, kFieldLimit)));
  out.entry = std::string(line.substr(second + 1).substr(0, kFieldLimit));
  return !out.name.empty() && !out.module.empty() && !out.entry.empty();
}

// Lines end with LF or CR LF; the last line needs no end.
template <typename Fn>
std::size_t ForEachLine(std::string_view text, Fn&& fn) {
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    fn(line);
    ++count;
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return count;
}

}  // namespace

// Always "0" at once; the script's end shows only through the end event.
KORVAN_FUNCTION(runrexxscript, {.min_args = 1, .max_args = frame::kAnyCount}) {
  scripts::ScriptRun run{ReadingName(args[0]), {}};
  for (std::size_t i = 1; i < args.count(); ++i)
    run.arguments.push_back(args.given(i) ? std::optional<std::string>(args[i]) : std::nullopt);
  scripts::StartScriptThread(std::move(run));
  return "0";
}

// Registered in the calling instance now, and recorded for every later
// script thread of the process.
KORVAN_FUNCTION(addfuncfromfile, {.min_args = 1, .max_args = 1}) {
  const std::string resolved = ReadingName(args[0]);
  const std::optional<std::string> text =
      resolved.empty() ? std::nullopt : files::ReadWholeFile(resolved);
  if (!text) return "1";
  const frame::RegisterFunctionDllFn register_dll = frame::Interpreter().register_function_dll;
  const std::size_t lines = ForEachLine(*text, [&](std::string_view line) {
    scripts::AddedFunction function;
    if (!SplitFunctionLine(line, function)) return;
    if (register_dll != nullptr)
      register_dll(function.name.c_str(), function.module.c_str(), function.entry.c_str());
    scripts::RecordAddedFunction(std::move(function));
  });
  return lines > 0 ? "0" : "1";
}
