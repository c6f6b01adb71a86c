// The listing engine: one pattern pass and, when asked, one recursion pass
// per directory level, each entry handed to the file or the stem as found.
#include "dirs/listing.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dirs/directories.h"
#include "files/names.h"
#include "frame/limits.h"
#include "frame/numbers.h"
#include "frame/rexx.h"
#include "frame/stem_writer.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "platform/text.h"

namespace dirs {
namespace {

using platform::WIN32_FIND_DATA;

enum class Mode { kPattern, kRecursion };

// CREATIONTIME to ATTRIBUTES: the tail families of a stem listing.
constexpr std::size_t kItemFamilies = 8;

// File lines are gathered up to this size before each write.
constexpr std::size_t kWriteChunk = 64 * 1024;

struct Output {
  OutputKind kind = OutputKind::kFile;
  EntryKind entries = EntryKind::kFiles;
  platform::HANDLE file = platform::INVALID_HANDLE_VALUE;
  std::string stem;
  bool tails_literal = false;  // no tail word of the item names is a variable
  std::string pending;  // lines not yet written to the file
  std::vector<std::string> list;
  int depth = 0;        // levels below the listed directory
};

void Flush(Output& out) {
  platform::WriteAll(out.file, out.pending);
  out.pending.clear();
}

// A name holding CR or LF would read back as several lines.
void WriteLine(Output& out, const std::string& path) {
  if (path.find_first_of("\r\n") != std::string::npos) return;
  out.pending += path;
  out.pending += "\r\n";
  if (out.pending.size() >= kWriteChunk) Flush(out);
}

// The item numbers come from the count variable, read back before each item.
void AddItem(const Output& out, const WIN32_FIND_DATA& entry, const std::string& name,
             bool directory) {
  const std::string base = directory ? out.stem + ".DIR" : out.stem;
  const std::string count_name = base + ".0";
  std::string count;
  frame::FetchVar(count_name, count);
  const std::int64_t number = std::int64_t{frame::ParseLong(count)} + 1;
  frame::CheckStemItem(number);
  const std::string item = std::to_string(number);
  std::vector<frame::ItemVariable> sets;
  sets.reserve(9);
  const auto set = [&](const char* tail, std::string value) {
    sets.push_back({base + "." + tail + "." + item, std::move(value)});
  };
  set("CREATIONTIME", FormatFileTime(entry.ftCreationTime, true));
  set("LASTACCESSTIME", FormatFileTime(entry.ftLastAccessTime, true));
  set("LASTWRITETIME", FormatFileTime(entry.ftLastWriteTime, true));
  set("NAME", name);
  set("SHORTNAME", "");  // there are no short names
  set("SIZE", std::to_string(static_cast<std::int32_t>(entry.nFileSizeLow)));
  set("SIZEHIGH", std::to_string(static_cast<std::int32_t>(entry.nFileSizeHigh)));
  set("ATTRIBUTES", ListingAttributeWords(entry.dwFileAttributes,
                                          directory ? EntryKind::kDirectories : EntryKind::kFiles));
  sets.push_back({count_name, item});
  frame::SetItemVariables(sets, kItemFamilies, out.tails_literal);
}

void ListEntry(Mode mode, Output& out, const std::string& path, const WIN32_FIND_DATA& entry,
               const std::string& pattern);

template <typename Each>
void Enumerate(const Output& out, const std::string& search, Each each) {
  WIN32_FIND_DATA entry;
  // A list of names, in memory or in a file, needs neither times nor
  // attributes.
  const platform::HANDLE found = platform::FindFirstFile(
      search, &entry,
      out.kind == OutputKind::kStem ? platform::FindDetail::kFull : platform::FindDetail::kTypeOnly);
  if (found == platform::INVALID_HANDLE_VALUE) return;  // nothing there
  // Closed also when a refused call unwinds through `each`.
  struct Closer {
    platform::HANDLE handle;
    ~Closer() { platform::FindClose(handle); }
  } closer{found};
  do {
    each(entry);
  } while (platform::FindNextFile(found, &entry));
}

bool IsSubdirectory(const WIN32_FIND_DATA& entry) {
  return (entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         entry.cFileName != "." && entry.cFileName != "..";
}

// `path` is a directory, "/", and the pattern. Where the pattern takes every
// name, the recursion pass would read the same entries again: the
// subdirectories of the pattern pass are kept for it instead (one level's
// worth, never the tree).
void ListDirectoryLevel(bool recursive, Output& out, const std::string& path,
                        const std::string& pattern) {
  const bool every_name = pattern == "*" || pattern == "*.*";
  std::vector<WIN32_FIND_DATA> subdirectories;
  Enumerate(out, path, [&](const WIN32_FIND_DATA& entry) {
    ListEntry(Mode::kPattern, out, path, entry, pattern);
    if (recursive && every_name && IsSubdirectory(entry)) subdirectories.push_back(entry);
  });
  if (!recursive) return;
  if (every_name) {
    for (const WIN32_FIND_DATA& entry : subdirectories) {
      ListEntry(Mode::kRecursion, out, path, entry, pattern);
    }
    return;
  }
  const std::string all = path.substr(0, path.rfind('/') + 1) + "*.*";
  Enumerate(out, all, [&](const WIN32_FIND_DATA& entry) {
    ListEntry(Mode::kRecursion, out, all, entry, pattern);
  });
}

void ListEntry(Mode mode, Output& out, const std::string& path, const WIN32_FIND_DATA& entry,
               const std::string& pattern) {
  const bool dots = entry.cFileName == "." || entry.cFileName == "..";
  const bool listing_directories = out.entries == EntryKind::kDirectories;
  // Only the listed directory's own "." and "..": below it they would name
  // directories listed already.
  if (dots && (mode == Mode::kRecursion || out.depth > 0 || out.kind == OutputKind::kFile ||
               !listing_directories)) {
    return;
  }
  const std::string full = path.substr(0, path.rfind('/') + 1) + entry.cFileName;
  if (full.size() > kListingPathLimit) return;
  if ((entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (mode == Mode::kRecursion || listing_directories) return;
    if (out.kind == OutputKind::kList) out.list.push_back(full);
    else if (out.kind == OutputKind::kFile) WriteLine(out, full);
    else AddItem(out, entry, full, false);
    return;
  }
  if (mode == Mode::kPattern) {
    if (!listing_directories) return;
    if (out.kind == OutputKind::kFile) WriteLine(out, full);
    else AddItem(out, entry, dots ? full : full + "/", true);
    return;
  }
  // A link is listed but never followed: a link to a parent would never end.
  const std::string below = full + "/" + pattern;
  if (below.size() <= kListingPathLimit && !platform::IsSymbolicLink(full)) {
    ++out.depth;
    ListDirectoryLevel(true, out, below, pattern);
    --out.depth;
  }
}

// Whether the item names of the stem resolve as written: no tail word of
// theirs is a variable of the caller (then the writer's reads need not look
// the words up).
bool TailsLiteral(const std::string& stem) {
  if (stem.find('.') != std::string::npos) return false;
  for (const char* word : {"CREATIONTIME", "LASTACCESSTIME", "LASTWRITETIME", "NAME", "SHORTNAME",
                           "SIZE", "SIZEHIGH", "ATTRIBUTES", "DIR"}) {
    std::string value;
    if (frame::FetchVar(word, value) != RXSHV_NEWV) return false;
  }
  return true;
}

void RemoveTrailingSlash(std::string& path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
}

// Where the listing looks and what it matches, from the listing argument with
// its switch cut.
struct Target {
  std::string directory;
  std::string pattern = "*.*";
};

// "." and ".." are taken by the text, wherever and however often they come:
// the directory found is the one the name leads to, and the names listed
// under it hold no "..".
Target Locate(std::string spec) {
  if (spec.find_first_of("*?") == std::string::npos) {
    RemoveTrailingSlash(spec);
    const std::string full =
        files::ResolveFileName(spec, files::ResolveMode::kExisting, files::Search::kAlsoPath);
    if (!full.empty()) spec = full;
  }
  // Empty when the current directory cannot be had: a relative name then
  // lists nothing.
  if (!spec.empty()) spec = platform::GetFullPathName(spec);
  RemoveTrailingSlash(spec);
  Target target;
  if (IsDirectory(spec)) {
    target.directory = spec;
  } else {
    const std::size_t slash = spec.rfind('/');
    const std::string last = spec.substr(slash + 1);
    if (!last.empty()) target.pattern = last;
    target.directory = slash == std::string::npos ? "" : spec.substr(0, slash == 0 ? 1 : slash);
  }
  // Names come out whole even for a bare pattern or a relative directory.
  target.directory = target.directory.empty() ? platform::GetCurrentDirectory()
                                              : platform::AbsolutePath(target.directory);
  return target;
}

std::string WithSlash(std::string directory) {
  if (!directory.ends_with('/')) directory += '/';
  return directory;
}

// Closes the output file however the listing ends.
struct FileCloser {
  Output& out;
  ~FileCloser() {
    if (out.file == platform::INVALID_HANDLE_VALUE) return;
    Flush(out);
    platform::SetEndOfFile(out.file);
    platform::CloseHandle(out.file);
  }
};

}  // namespace

bool ListDirectory(const std::string& specification, const std::string& output_name,
                   OutputKind output, EntryKind entries) {
  std::string spec = specification;
  const bool recursive = CutRecursionSwitch(spec);
  const Target target = Locate(spec);
  Output out;
  out.kind = output;
  out.entries = entries;
  FileCloser closer{out};
  if (output == OutputKind::kFile) {
    out.file = files::OpenOutputFile(output_name);
    if (out.file == platform::INVALID_HANDLE_VALUE) return false;
  } else {
    platform::RefreshTimeZone();  // once for the whole listing
    out.stem = output_name;
    platform::CharUpper(out.stem);
    files::SplitAppendMarker(out.stem);  // "+" means nothing for a stem
    out.tails_literal = TailsLiteral(out.stem);
    frame::SetVar(out.stem + ".DIR", WithSlash(target.directory));
    frame::SetVar(out.stem + ".0", "0");
    frame::SetVar(out.stem + ".DIR.0", "0");
  }
  if (!target.directory.empty() && IsDirectory(target.directory)) {
    ListDirectoryLevel(recursive, out, WithSlash(target.directory) + target.pattern,
                       target.pattern);
  }
  return true;
}

std::vector<std::string> ListFiles(const std::string& specification) {
  std::string spec = specification;
  const bool recursive = CutRecursionSwitch(spec);
  const Target target = Locate(spec);
  Output out;
  out.kind = OutputKind::kList;
  if (!target.directory.empty() && IsDirectory(target.directory)) {
    ListDirectoryLevel(recursive, out, WithSlash(target.directory) + target.pattern,
                       target.pattern);
  }
  return std::move(out.list);
}

bool CutRecursionSwitch(std::string& specification) {
  for (std::size_t at = specification.find('/'); at != std::string::npos;
       at = specification.find('/', at + 1)) {
    const bool word_start = at == 0 || specification[at - 1] == ' ';
    const bool is_switch = at + 1 < specification.size() &&
                           (specification[at + 1] == 's' || specification[at + 1] == 'S');
    // Only past a switch letter is there a character after it to look at.
    const bool word_end =
        is_switch && (at + 2 == specification.size() || specification[at + 2] == ' ');
    if (word_start && word_end) {
      specification.resize(at);
      while (!specification.empty() && specification.back() == ' ') specification.pop_back();
      return true;
    }
  }
  while (!specification.empty() && specification.back() == ' ') specification.pop_back();
  return false;
}

std::string FormatFileTime(const platform::FILETIME& time, bool zone_refreshed) {
  platform::FILETIME local;
  platform::SYSTEMTIME parts;
  if (!platform::FileTimeToLocalFileTime(time, &local, !zone_refreshed) ||
      !platform::FileTimeToSystemTime(local, &parts)) {
    return {};
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d", parts.wMonth, parts.wDay,
                parts.wYear % 100, parts.wHour, parts.wMinute);
  return text;
}

std::string ListingAttributeWords(std::uint32_t attributes, EntryKind kind) {
  struct Word {
    std::uint32_t bit;
    const char* text;
  };
  using namespace platform;
  static constexpr Word kFileWords[] = {
      {FILE_ATTRIBUTE_NORMAL, "NORMAL"},         {FILE_ATTRIBUTE_ARCHIVE, "ARCHIVE"},
      {FILE_ATTRIBUTE_COMPRESSED, "COMPRESSED"}, {FILE_ATTRIBUTE_HIDDEN, "HIDDEN"},
      {FILE_ATTRIBUTE_READONLY, "READONLY"},     {FILE_ATTRIBUTE_SYSTEM, "SYSTEM"},
      {FILE_ATTRIBUTE_TEMPORARY, "TEMPORARY"}};
  static constexpr Word kDirectoryWords[] = {
      {FILE_ATTRIBUTE_DIRECTORY, "DIRECTORY"}, {FILE_ATTRIBUTE_COMPRESSED, "COMPRESSED"},
      {FILE_ATTRIBUTE_HIDDEN, "HIDDEN"},       {FILE_ATTRIBUTE_READONLY, "READONLY"},
      {FILE_ATTRIBUTE_SYSTEM, "SYSTEM"}};
  std::string words;
  const auto add = [&](const auto& table) {
    for (const Word& word : table) {
      if ((attributes & word.bit) == 0) continue;
      if (!words.empty()) words += ' ';
      words += word.text;
    }
  };
  if (kind == EntryKind::kFiles) add(kFileWords);
  else add(kDirectoryWords);
  return words;
}

}  // namespace dirs
