// REXX entries of the handle-based file functions. Handles are the platform
// layer's own numbers: one it never handed out, or one already closed, is
// refused there and touches nothing, so only -1 needs a check of its own.
#include <algorithm>
#include <cstdint>
#include <string>

#include "files/handles.h"
#include "files/names.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Bytes asked of the system at a time, so that a large count never
// allocates more than the file can give.
constexpr std::uint32_t kReadChunk = 64 * 1024;

platform::HANDLE HandleArg(const std::string& text) { return frame::ParseLong(text); }

bool IsNoFile(platform::HANDLE file) { return file == platform::INVALID_HANDLE_VALUE; }

// The full name to open, created empty when it was missing (*existed false).
// Only a pure read may find the name along $PATH; anything that may write
// resolves in the current directory, where a missing file is created.
std::string NameToOpen(const std::string& name, const files::OpenOptions& options, bool* existed) {
  const files::Search search =
      files::OnlyReads(options) ? files::Search::kAlsoPath : files::Search::kCurrentDirectory;
  std::string full = files::ResolveFileName(name, files::ResolveMode::kExisting, search);
  *existed = !full.empty();
  if (full.empty()) full = files::ResolveFileName(name, files::ResolveMode::kForWriting);
  return full;
}

std::string OpenFile(const std::string& name, const files::OpenOptions& options) {
  bool existed = false;
  const std::string full = NameToOpen(name, options, &existed);
  if (full.empty()) return "-1";
  // The file just created is removed again, so that these modes see it missing.
  if (!existed && files::MustSeeMissingFile(options.creation)) platform::DeleteFile(full);
  const platform::HANDLE file = platform::CreateFile(
      full, options.access, options.share, options.creation, platform::FILE_ATTRIBUTE_NORMAL);
  if (IsNoFile(file)) return "-1";
  platform::SetFilePointer(file, 0, nullptr, platform::FILE_BEGIN);
  return std::to_string(file);
}

// All bytes read, zero bytes included: a REXX string holds them, and cutting
// at the first one would lose the data after it.
std::string ReadBytes(platform::HANDLE file, std::uint32_t count) {
  const bool whole_reads = platform::GetFileType(file) == platform::FILE_TYPE_DISK;
  std::string bytes;
  while (bytes.size() < count) {
    const std::uint32_t want =
        std::min(static_cast<std::uint32_t>(count - bytes.size()), kReadChunk);
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    std::uint32_t read = 0;
    if (!platform::ReadFile(file, bytes.data() + at, want, &read)) read = 0;
    bytes.resize(at + read);
    // A pipe or device answers what it has: asking again would wait for more.
    if (read < want || !whole_reads) break;
  }
  return bytes;
}

}  // namespace

KORVAN_FUNCTION(openfile, {.min_args = 4, .max_args = 4}) {
  return OpenFile(args[0], files::OpenOptionsFromKeywords(args[1], args[2], args[3]));
}

// The size is left as it is: the end is set where the end already was.
KORVAN_FUNCTION(closefile, {.min_args = 1, .max_args = 1}) {
  const platform::HANDLE file = HandleArg(args[0]);
  if (IsNoFile(file)) return "0";
  platform::SetFilePointer(file, 0, nullptr, platform::FILE_END);
  platform::SetEndOfFile(file);
  platform::CloseHandle(file);
  return "0";
}

KORVAN_FUNCTION(setfilepointer, {.min_args = 2, .max_args = 3}) {
  const platform::HANDLE file = HandleArg(args[0]);
  if (IsNoFile(file)) return "0";
  const std::string how = platform::AsciiUpper(args[2]);
  std::uint32_t method = platform::FILE_BEGIN;
  if (how.find("END") != std::string::npos) {
    method = platform::FILE_END;
  } else if (how.find("CURRENT") != std::string::npos) {
    method = platform::FILE_CURRENT;
  }
  platform::SetFilePointer(file, frame::ParseLong(args[1]), nullptr, method);
  return "0";
}

KORVAN_FUNCTION(readfile, {.min_args = 2, .max_args = 2}) {
  const platform::HANDLE file = HandleArg(args[0]);
  const std::int32_t count = frame::ParseLong(args[1]);
  if (IsNoFile(file) || count < 1) return "";
  return ReadBytes(file, static_cast<std::uint32_t>(count));
}

KORVAN_FUNCTION(writefile, {.min_args = 2, .max_args = 2, .whole = frame::WholeArg(2)}) {
  const platform::HANDLE file = HandleArg(args[0]);
  if (IsNoFile(file)) return "0";
  const std::string& text = args[1];
  std::uint32_t written = 0;
  platform::WriteFile(file, text.data(), static_cast<std::uint32_t>(text.size()), &written);
  return "0";
}

KORVAN_FUNCTION(setendoffile, {.min_args = 1, .max_args = 1}) {
  const platform::HANDLE file = HandleArg(args[0]);
  if (!IsNoFile(file)) platform::SetEndOfFile(file);
  return "0";
}

KORVAN_FUNCTION(emptyfile, {.min_args = 1, .max_args = 1}) {
  const platform::HANDLE file = HandleArg(args[0]);
  if (IsNoFile(file)) return "0";
  platform::SetFilePointer(file, 0, nullptr, platform::FILE_BEGIN);
  platform::SetEndOfFile(file);
  return "0";
}
