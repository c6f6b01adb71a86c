// The REXX entries of the search: searchcaseon, searchcaseoff,
// findstringtofile and findstringtostem.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dirs/listing.h"
#include "files/names.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "platform/text.h"
#include "search/search_file.h"

namespace search {
namespace {

// Trailing numbers after the output target, at most this many.
constexpr std::size_t kMaxTrailingNumbers = 3;
// The output target is never before this argument (from 0): the file
// selection (argument 2) is never taken as the target.
constexpr std::size_t kFirstTargetArgument = 2;
// Match infos for an output file are written in pieces of about this size.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// Every character a digit; an empty or omitted argument is the number 0.
bool IsNumberArgument(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

struct CallSettings {
  std::string target;
  SearchRange range;
  std::uint64_t limit = 0;
};

// The trailing numbers, read from the last argument backwards, and the
// first argument before them that is not one: the output target.
CallSettings ReadSettings(const frame::Args& args) {
  std::size_t target = args.count() - 1;
  std::vector<std::string> numbers;
  while (target > kFirstTargetArgument && numbers.size() < kMaxTrailingNumbers &&
         IsNumberArgument(args[target])) {
    numbers.insert(numbers.begin(), args[target]);
    --target;
  }
  CallSettings settings;
  settings.target = args[target];
  if (numbers.size() >= 2) settings.range = {frame::ParseDigits64(numbers[0]), frame::ParseDigits64(numbers[1])};
  if (numbers.size() != 2 && !numbers.empty())
    settings.limit = static_cast<std::uint64_t>(frame::ParseLong(numbers.back()));
  return settings;
}

// The files a selection names, in listing order; none when it names
// nothing.
std::vector<std::string> SelectFiles(std::string selection) {
  const bool recursive = dirs::CutRecursionSwitch(selection);
  std::string resolved;
  if (selection.find_first_of("*?") != std::string::npos) {
    const std::size_t slash = selection.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : selection.substr(0, slash + 1);
    resolved = files::ResolveFileName(directory + "*.*", files::ResolveMode::kDirectoryPart,
                                      files::Search::kAlsoPath);
    if (!resolved.empty()) resolved += selection.substr(slash == std::string::npos ? 0 : slash + 1);
  } else {
    resolved =
        files::ResolveFileName(selection, files::ResolveMode::kExisting, files::Search::kAlsoPath);
  }
  if (resolved.empty()) return {};
  if (recursive) resolved += " /S";
  return dirs::ListFiles(resolved);
}

// Match infos into an output file, each followed by CR LF.
class InfoFile {
 public:
  explicit InfoFile(platform::HANDLE handle) : handle_(handle) {}
  InfoFile(const InfoFile&) = delete;
  InfoFile& operator=(const InfoFile&) = delete;
  ~InfoFile() {
    Flush();
    platform::SetEndOfFile(handle_);
    platform::CloseHandle(handle_);
  }
  // The shown text has its CR and LF written out, so a line end in an info
  // comes from the file's name; such an info would read back as two lines.
  void Add(const std::string& info) {
    if (info.find_first_of("\r\n") != std::string::npos) return;
    pending_ += info;
    pending_ += "\r\n";
    if (pending_.size() >= kWriteChunk) Flush();
  }

 private:
  void Flush() {
    platform::WriteAll(handle_, pending_);
    pending_.clear();
  }
  platform::HANDLE handle_;
  std::string pending_;
};

// Searches every selected file but `skipped` (the search's own output).
void SearchFiles(const frame::Args& args, const CallSettings& settings, const std::string& skipped,
                 const InfoSink& sink) {
  const bool case_sensitive = SearchCaseSensitive();
  const SearchPlan plan = PlanSearch(CompileSearchPattern(args[0]));
  // The output is known by the file it is, whatever link or name reaches it.
  const std::optional<platform::FileIdentity> output =
      skipped.empty() ? std::nullopt : platform::IdentifyFile(skipped);
  for (const std::string& file : SelectFiles(args[1])) {
    if (output && platform::IdentifyFile(file) == output) continue;
    SearchFile(file, plan, settings.range, settings.limit, case_sensitive, sink);
  }
}

}  // namespace
}  // namespace search

KORVAN_FUNCTION(searchcaseon, {.min_args = 0, .max_args = 0}) {
  search::SetSearchCaseSensitive(true);
  return "0";
}

KORVAN_FUNCTION(searchcaseoff, {.min_args = 0, .max_args = 0}) {
  search::SetSearchCaseSensitive(false);
  return "0";
}

// The search string is kept up to the pattern limit, not the argument limit.
KORVAN_FUNCTION(findstringtofile, {.min_args = 3, .max_args = 6, .whole = frame::WholeArg(1)}) {
  const search::CallSettings settings = search::ReadSettings(args);
  std::string resolved;
  // As every output file: only a regular file (infos are text lines).
  const platform::HANDLE handle = files::OpenOutputFile(settings.target, &resolved);
  if (handle == platform::INVALID_HANDLE_VALUE) return "1";
  search::InfoFile out(handle);
  search::SearchFiles(args, settings, resolved, [&out](const std::string& info) {
    out.Add(info);
    return true;
  });
  return "0";
}

KORVAN_FUNCTION(findstringtostem, {.min_args = 3, .max_args = 6, .whole = frame::WholeArg(1)}) {
  const search::CallSettings settings = search::ReadSettings(args);
  std::string stem = platform::AsciiUpper(settings.target);
  files::SplitAppendMarker(stem);
  frame::SetVar(frame::StemCountName(stem), "0");
  long total = 0;
  search::SearchFiles(args, settings, "", [&](const std::string& info) {
    frame::SetVar(frame::StemItemName(stem, ++total), info);
    return true;
  });
  frame::SetVar(frame::StemCountName(stem), std::to_string(total));
  return "0";
}
