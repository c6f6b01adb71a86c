#include "files/wholefile.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "dirs/directories.h"
#include "files/names.h"
#include "frame/numbers.h"
#include "platform/files.h"

namespace files {
namespace {

using platform::HANDLE;

constexpr std::uint32_t kReadWrite = platform::GENERIC_READ | platform::GENERIC_WRITE;
constexpr std::uint32_t kShareAll = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
// Bytes moved at a time by copies and appends.
constexpr std::uint32_t kCopyBlock = 64 * 1024;
// The largest number GetTempFileName gives a name it makes.
constexpr std::uint32_t kLargestTempNumber = 0xFFFF;

// A handle of the file layer, closed when it goes out of scope.
class OpenFile {
 public:
  OpenFile(const std::string& name, std::uint32_t access, std::uint32_t share,
           std::uint32_t creation)
      : handle_(platform::CreateFile(name, access, share, creation)) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (is_open()) platform::CloseHandle(handle_);
  }
  bool is_open() const { return handle_ != platform::INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Devices never end a read and a FIFO's end may be its writer's absence,
  // so only regular files are read as sources.
  bool is_regular() const {
    return is_open() && platform::GetFileType(handle_) == platform::FILE_TYPE_DISK;
  }

 private:
  HANDLE handle_;
};

std::string SearchingName(const std::string& name) {
  return ResolveFileName(name, ResolveMode::kExisting, Search::kAlsoPath);
}

std::string LocalName(const std::string& name) {
  return ResolveFileName(name, ResolveMode::kExisting, Search::kCurrentDirectory);
}

bool Exists(const std::string& name) {
  return platform::GetFileAttributes(name) != platform::INVALID_FILE_ATTRIBUTES;
}

bool HasAttribute(const std::string& name, std::uint32_t attribute) {
  const std::uint32_t attributes = platform::GetFileAttributes(name);
  return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & attribute) != 0;
}

// An existing name that is not a directory.
bool IsFileName(const std::string& name) {
  return Exists(name) && !HasAttribute(name, platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(const std::string& name) {
  return OpenFile(name, platform::GENERIC_READ, kShareAll, platform::OPEN_EXISTING).is_regular();
}

std::string WithoutTrailingSlashes(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

std::string WithoutOneTrailingSlash(std::string name) {
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

bool ReadExactly(HANDLE file, char* buffer, std::size_t count) {
  while (count > 0) {
    std::uint32_t read = 0;
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(count, kCopyBlock));
    if (!platform::ReadFile(file, buffer, chunk, &read) || read == 0) return false;
    buffer += read;
    count -= read;
  }
  return true;
}

// Copies `from`, just opened, at the pointer of `to`: as many bytes as
// it had when this began, so a file that grows meanwhile (a log being
// written) still ends the copy. A regular file reporting size 0 (as in
// /proc) is read to its end.
bool CopyToEnd(HANDLE from, HANDLE to) {
  std::uint64_t left = 0;
  if (!platform::GetFileSizeEx(from, &left)) return false;
  if (left == 0) left = std::numeric_limits<std::uint64_t>::max();
  std::vector<char> buffer(kCopyBlock);
  while (left > 0) {
    std::uint32_t read = 0;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kCopyBlock));
    if (!platform::ReadFile(from, buffer.data(), want, &read)) return false;
    if (read == 0) return true;
    if (!platform::WriteAll(to, std::string_view(buffer.data(), read))) return false;
    left -= read;
  }
  return true;
}

bool MovePointer(HANDLE file, std::int64_t offset, std::uint32_t method) {
  std::uint64_t position = 0;
  return platform::SetFilePointerEx(file, offset, &position, method);
}

// Cuts the file at 0 and leaves the pointer there.
bool Empty(HANDLE file) {
  return MovePointer(file, 0, platform::FILE_BEGIN) && platform::SetEndOfFile(file);
}

// Output gathered into large writes.
class BufferedOut {
 public:
  explicit BufferedOut(const WriteOut& write) : write_(write) {}
  bool Add(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kReverseBlock && !Flush()) return false;
    if (bytes.size() >= kReverseBlock) return write_(bytes);
    buffer_.append(bytes);
    return true;
  }
  bool Flush() {
    const bool ok = buffer_.empty() || write_(buffer_);
    buffer_.clear();
    return ok;
  }

 private:
  const WriteOut& write_;
  std::string buffer_;
};

// The line being gathered from right to left: `pieces` hold the parts met
// so far, the line's end first.
struct PendingLine {
  std::vector<std::string> pieces;
  bool ended_by_lf = false;
};

// Writes the line that begins with `head`, then CR LF. The CR of a CR LF
// line end is the line's last byte and is left out.
bool WriteLine(std::string_view head, PendingLine& line, BufferedOut& out) {
  std::vector<std::string_view> parts{head};
  parts.insert(parts.end(), line.pieces.rbegin(), line.pieces.rend());
  if (line.ended_by_lf) {
    const auto last = std::find_if(parts.rbegin(), parts.rend(),
                                   [](std::string_view part) { return !part.empty(); });
    if (last != parts.rend() && last->back() == '\r') last->remove_suffix(1);
  }
  for (const std::string_view part : parts)
    if (!out.Add(part)) return false;
  line.pieces.clear();
  line.ended_by_lf = true;
  return out.Add("\r\n");
}

bool ReadToEnd(HANDLE file, std::string& text) {
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    std::uint32_t read = 0;
    if (!platform::ReadFile(file, buffer.data(), kCopyBlock, &read)) return false;
    if (read == 0) return true;
    text.append(buffer.data(), read);
  }
}

// Feeds the file to ReverseLines backwards. A regular file reporting size 0
// (as in /proc) is read to its end first; one without content is left
// alone.
bool WriteReversed(const std::string& file, HANDLE out) {
  const OpenFile in(file, platform::GENERIC_READ, kShareAll, platform::OPEN_EXISTING);
  std::uint64_t size = 0;
  if (!in.is_open() || !platform::GetFileSizeEx(in.get(), &size)) return false;
  const WriteOut write = [out](std::string_view bytes) { return platform::WriteAll(out, bytes); };
  if (size == 0) {
    std::string text;
    if (!ReadToEnd(in.get(), text) || text.empty()) return false;
    const ReadAt from_text = [&text](std::uint64_t offset, char* buffer, std::size_t count) {
      return text.copy(buffer, count, offset) == count;
    };
    return ReverseLines(text.size(), from_text, write);
  }
  const HANDLE handle = in.get();
  const ReadAt from_file = [handle](std::uint64_t offset, char* buffer, std::size_t count) {
    return MovePointer(handle, static_cast<std::int64_t>(offset), platform::FILE_BEGIN) &&
           ReadExactly(handle, buffer, count);
  };
  return ReverseLines(size, from_file, write);
}

}  // namespace

std::string FormDestination(const std::string& source, const std::string& destination,
                            bool create) {
  if (destination.find('/') != std::string::npos)
    return create ? ResolveFileName(destination, ResolveMode::kForWriting)
                  : WritingName(destination);
  if (destination.empty()) return {};
  // The source's directory as seen from here, never one found along $PATH:
  // a bare destination is a name this call writes.
  const std::string directory = ResolveFileName(source, ResolveMode::kDirectoryPart);
  if (directory.empty()) return {};
  const std::string full = directory + destination;
  return full.size() <= kBuiltPathLimit ? full : std::string();
}

void NewFile(const std::string& name) {
  const std::string file = ResolveFileName(name, ResolveMode::kForWriting);
  if (file.empty()) return;
  const OpenFile handle(file, kReadWrite, kShareAll, platform::TRUNCATE_EXISTING);
  if (handle.is_open()) Empty(handle.get());
}

bool RemoveFile(const std::string& name) {
  const std::string file = LocalName(name);
  return !file.empty() && platform::DeleteFile(file);
}

// The destination is not made to form its name: the copy makes it whole, so
// that nothing is left of a call that did nothing.
bool CopyWholeFile(const std::string& source, const std::string& destination) {
  const std::string from = SearchingName(source);
  if (from.empty() || !IsFileName(from)) return false;
  const std::string to = FormDestination(source, destination, false);
  return !to.empty() && platform::CopyFile(from, to, false);
}

// The source is opened without sharing writing: when the destination is
// the same file (under any name), opening it for writing is a sharing
// violation, and the call touches nothing.
bool AppendWholeFile(const std::string& source, const std::string& destination) {
  const std::string to = FormDestination(source, destination);
  if (to.empty()) return false;
  const std::string from = SearchingName(source);
  const OpenFile in(from, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                    platform::OPEN_EXISTING);
  if (!in.is_regular()) return true;
  const OpenFile out(to, kReadWrite, platform::FILE_SHARE_READ, platform::OPEN_ALWAYS);
  if (!out.is_open()) return true;
  if (!out.is_regular()) return false;
  if (MovePointer(out.get(), 0, platform::FILE_END)) CopyToEnd(in.get(), out.get());
  platform::SetEndOfFile(out.get());
  return true;
}

// Opened as in AppendWholeFile, so that a file is never emptied into itself.
// Output, here and there, goes to regular files only: a FIFO or a device
// would swallow it.
bool CopyContents(const std::string& source, const std::string& destination) {
  const std::string from = SearchingName(source);
  const std::string to = LocalName(destination);
  if (from.empty() || to.empty()) return false;
  const OpenFile in(from, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                    platform::OPEN_EXISTING);
  if (!in.is_regular()) return false;
  const OpenFile out(to, kReadWrite, platform::FILE_SHARE_READ, platform::OPEN_ALWAYS);
  if (!out.is_regular()) return false;
  if (Empty(out.get())) CopyToEnd(in.get(), out.get());
  platform::SetEndOfFile(out.get());
  return true;
}

// A read-only source is never deleted, so it is not moved at all. When the
// source cannot be deleted after the copy, the copy stays.
bool MoveWholeFile(const std::string& source, const std::string& destination) {
  const std::string from = LocalName(source);
  if (from.empty() || !IsFileName(from) || HasAttribute(from, platform::FILE_ATTRIBUTE_READONLY))
    return false;
  return CopyWholeFile(from, destination) && platform::DeleteFile(from);
}

// Every length is checked before the directory is made, so that a call
// that cannot answer leaves nothing behind; the longest name a copy can get
// is the one with the largest number.
std::string CopyToTempFile(const std::string& file, const std::string& directory) {
  std::string folder = directory.empty() ? platform::GetTempPath() : directory;
  if (!folder.ends_with('/')) folder += '/';
  const std::string from = SearchingName(file);
  if (from.empty() || from.size() > kTempCopyLimit || !IsRegularFile(from)) return {};
  const std::string prefix = ResolveFileName(file, ResolveMode::kFilePart, Search::kAlsoPath);
  std::string name;
  platform::GetTempFileName(folder, prefix, kLargestTempNumber, &name);
  if (name.size() > kTempCopyLimit) return {};
  platform::CreateDirectory(folder);
  if (platform::GetTempFileName(folder, prefix, 0, &name) == 0) return {};
  if (name.size() <= kTempCopyLimit && platform::CopyFile(from, name, false)) return name;
  platform::DeleteFile(name);
  return {};
}

std::string NewTempFile() {
  std::string name;
  if (platform::GetTempFileName(platform::GetTempPath(), "TMP", 0, &name) == 0) return {};
  const std::string file = ResolveFileName(name, ResolveMode::kForWriting);
  if (file.empty()) return {};
  const OpenFile handle(file, kReadWrite, kShareAll, platform::TRUNCATE_EXISTING);
  if (!handle.is_open()) return {};
  Empty(handle.get());
  return file;
}

bool ReverseLines(std::uint64_t size, const ReadAt& read, const WriteOut& write,
                  std::size_t block) {
  if (size == 0) return true;
  block = std::max<std::size_t>(block, 1);
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(block, size)));
  BufferedOut out(write);
  PendingLine line;
  for (std::uint64_t end = size; end > 0;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block, end));
    end -= count;
    if (!read(end, buffer.data(), count)) return false;
    std::string_view rest(buffer.data(), count);
    // A line end at the very end of the file ends the last line.
    if (end + count == size && rest.back() == '\n') {
      rest.remove_suffix(1);
      line.ended_by_lf = true;
    }
    for (std::size_t lf; (lf = rest.rfind('\n')) != std::string_view::npos;
         rest = rest.substr(0, lf))
      if (!WriteLine(rest.substr(lf + 1), line, out)) return false;
    line.pieces.emplace_back(rest);
  }
  return WriteLine({}, line, out) && out.Flush();
}

bool ReverseFile(const std::string& name) {
  const std::string file = LocalName(name);
  if (file.empty() || !IsFileName(file)) return false;
  return platform::RewriteFile(file, [&file](HANDLE out) { return WriteReversed(file, out); });
}

std::int32_t FileSize(const std::string& name) {
  const std::string file = SearchingName(name);
  if (file.empty() || !IsFileName(file)) return -1;
  const OpenFile handle(file, platform::GENERIC_READ, kShareAll, platform::OPEN_EXISTING);
  std::uint64_t size = 0;
  if (!handle.is_open() || !platform::GetFileSizeEx(handle.get(), &size)) return -1;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::min(size, kMax));
}

// ParseLong saturates: its unsigned reading tells a true 2147483647 from a
// larger number.
std::optional<std::int32_t> ParseFileSize(std::string_view text) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int32_t size = frame::ParseLong(text);
  const bool beyond =
      size == kMax && frame::ParseUnsigned(text) != static_cast<std::uint32_t>(kMax);
  if (size < 0 || beyond) return std::nullopt;
  return size;
}

bool SetFileSize(const std::string& name, std::int32_t size) {
  const std::string file = LocalName(name);
  if (file.empty() || size < 0 || !IsFileName(file)) return false;
  const OpenFile handle(file, kReadWrite, kShareAll, platform::OPEN_EXISTING);
  return handle.is_open() && MovePointer(handle.get(), size, platform::FILE_BEGIN) &&
         platform::SetEndOfFile(handle.get());
}

std::string ResolvedName(const std::string& name) { return SearchingName(name); }

std::string FilePart(const std::string& name) {
  return ResolveFileName(WithoutOneTrailingSlash(name), ResolveMode::kFilePart, Search::kAlsoPath);
}

std::string DirectoryPart(const std::string& name) {
  std::string part = ResolveFileName(WithoutOneTrailingSlash(name), ResolveMode::kDirectoryPart,
                                     Search::kAlsoPath);
  if (!part.empty() && !part.ends_with('/')) part += '/';
  return part;
}

std::string FindFile(const std::string& name) {
  std::string found = SearchingName(WithoutOneTrailingSlash(name));
  if (!found.empty() && !found.ends_with('/') && dirs::IsDirectory(found)) found += '/';
  return found;
}

// Win32 refuses an empty name; the current directory is not its answer.
std::string FullPathName(const std::string& name) {
  if (name.empty()) return {};
  const std::string full = platform::GetFullPathName(name);
  return full.size() <= kFullPathLimit ? full : std::string();
}

// A relative name needs the current directory: when it cannot be had, the
// name does not resolve (it would otherwise name a file of the directory
// that was removed). A link that leads nowhere, or round to itself, names
// no file, though the link itself exists.
bool IsExistingFile(const std::string& name) {
  const std::string bare = WithoutTrailingSlashes(name);
  if (bare.empty() || bare.find_first_of("*?") != std::string::npos) return false;
  const std::string full = platform::AbsolutePath(bare);
  return !full.empty() && IsFileName(full) && platform::IdentifyFile(full).has_value();
}

std::string RenameFile(const std::string& file, const std::string& new_name) {
  const std::string from = LocalName(file);
  if (from.empty() || new_name.empty() || !IsFileName(from)) return {};
  const std::string to = from.substr(0, from.rfind('/') + 1) + new_name;
  if (to.size() > kBuiltPathLimit) return {};
  return platform::MoveFile(from, to) ? to : std::string();
}

// A read-only file is opened for reading alone: it is not in use merely
// because nobody may write it.
InUse FileInUse(const std::string& name) {
  if (!IsExistingFile(name)) return InUse::kNotAFile;
  const std::string full = platform::AbsolutePath(WithoutTrailingSlashes(name));
  const bool read_only = HasAttribute(full, platform::FILE_ATTRIBUTE_READONLY);
  {
    const OpenFile handle(full, read_only ? platform::GENERIC_READ : kReadWrite, 0,
                          platform::OPEN_EXISTING);
    if (!handle.is_open()) return InUse::kInUse;
  }
  return platform::FileInUseElsewhere(full) ? InUse::kInUse : InUse::kFree;
}

}  // namespace files
