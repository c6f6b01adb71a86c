// The archive's operations and its REXX entries importfilestofile,
// exportfilesfromfile and delexpfilesfromfile. Every one answers "0".
#include <cstdint>
#include <optional>
#include <string>

#include "dirs/directories.h"
#include "files/names.h"
#include "files/stems.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "platform/text.h"
#include "search/archive.h"

namespace search {
namespace {

// True when the name exists as something other than a regular file: the
// archive only ever holds regular files, so a directory, FIFO or device of
// that name is not what it describes.
bool ExistsAsNonRegular(const std::string& name) {
  const std::uint32_t attributes = platform::GetFileAttributes(name);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  const platform::HANDLE file =
      platform::CreateFile(name, platform::GENERIC_READ,
                           platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                           platform::OPEN_EXISTING);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  const bool other = platform::GetFileType(file) != platform::FILE_TYPE_DISK;
  platform::CloseHandle(file);
  return other;
}

bool IsRegularFile(const std::string& name) {
  return platform::GetFileAttributes(name) != platform::INVALID_FILE_ATTRIBUTES &&
         !ExistsAsNonRegular(name);
}

// The copy takes the archive's mode: a read-only archive gives a read-only
// copy, which must be made writable again to be deleted.
void RemoveTempCopy(const std::string& name) {
  platform::SetFileAttributes(name, platform::FILE_ATTRIBUTE_NORMAL);
  platform::DeleteFile(name);
}

// The part up to and including the last "/", empty when there is none.
std::string DirectoryPart(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == name.npos ? std::string() : std::string(name.substr(0, slash + 1));
}

void ExportEntry(const ArchiveEntry& entry) {
  const std::string name(entry.name);
  const std::string directory = DirectoryPart(name);
  if (!directory.empty()) dirs::MakeDirectoryPath(directory);
  if (ExistsAsNonRegular(name)) return;
  platform::WriteFileAtomically(name, entry.content);
}

void DeleteEntry(const ArchiveEntry& entry) {
  const std::string name(entry.name);
  if (!ExistsAsNonRegular(name)) platform::DeleteFile(name);
}

}  // namespace

// A missing archive appears only once it is written whole.
bool ImportFiles(const std::string& archive, const NextItem& next) {
  const std::string resolved = files::WritingName(archive);
  if (resolved.empty() || ExistsAsNonRegular(resolved)) return false;
  return platform::WriteWholeFile(resolved, [&next](platform::HANDLE out) {
    ArchiveItem item;
    while (next(item)) {
      // A file's own name may hold CR or LF; only the stored name is framed.
      if (item.file.empty() || item.file.find('\0') != std::string::npos ||
          !IsStorableName(item.stored))
        continue;
      // The file is taken by its name as given, relative to the current
      // directory; one that cannot be read whole is never stored short.
      const std::optional<std::string> content = files::ReadWholeFile(item.file);
      if (content && !WriteEntry(out, item.stored, *content)) return false;
    }
    return true;
  });
}

std::string ReadArchiveCopy(const std::string& archive) {
  const std::string resolved = files::ResolveFileName(archive, files::ResolveMode::kExisting);
  // A FIFO or device is never copied: the copy could wait or never end.
  if (resolved.empty() || !IsRegularFile(resolved)) return {};
  std::string temp;
  if (platform::GetTempFileName(platform::GetTempPath(), "TMP", 0, &temp) == 0) return {};
  std::optional<std::string> content;
  if (platform::CopyFile(resolved, temp, false)) content = files::ReadWholeFile(temp);
  RemoveTempCopy(temp);
  return content ? std::move(*content) : std::string();
}

void ExportFiles(const std::string& archive) {
  const std::string content = ReadArchiveCopy(archive);
  for (const ArchiveEntry& entry : ParseArchive(content).entries) ExportEntry(entry);
}

void DeleteExportedFiles(const std::string& archive) {
  const std::string content = ReadArchiveCopy(archive);
  for (const ArchiveEntry& entry : ParseArchive(content).entries) DeleteEntry(entry);
}

}  // namespace search

namespace {

std::string FetchValue(const std::string& name) {
  std::string value;
  frame::FetchVar(name, value);
  return value;
}

// File n of the stem and the name it is stored under: its own name when
// STEM.EXPORT.n is empty or unset (reads as its own name).
search::ArchiveItem ReadItem(const std::string& stem, std::int32_t n) {
  search::ArchiveItem item;
  item.file = FetchValue(frame::StemItemName(stem, n));
  const std::string export_name = frame::StemItemName(frame::StemTailName(stem, "EXPORT"), n);
  item.stored = FetchValue(export_name);
  if (item.stored.empty() || item.stored == platform::AsciiUpper(export_name))
    item.stored = item.file;
  return item;
}

}  // namespace

KORVAN_FUNCTION(importfilestofile, {.min_args = 2, .max_args = 2}) {
  const std::string stem = platform::AsciiUpper(args[1]);
  std::int32_t count = 0;
  std::int32_t n = 0;
  search::ImportFiles(args[0], [&](search::ArchiveItem& item) {
    // The count is read once the archive is known to be writable.
    if (n == 0) count = frame::ParseLong(FetchValue(frame::StemCountName(stem)));
    if (n >= count) return false;
    item = ReadItem(stem, ++n);
    return true;
  });
  return "0";
}

KORVAN_FUNCTION(exportfilesfromfile, {.min_args = 1, .max_args = 1}) {
  search::ExportFiles(args[0]);
  return "0";
}

KORVAN_FUNCTION(delexpfilesfromfile, {.min_args = 1, .max_args = 1}) {
  search::DeleteExportedFiles(args[0]);
  return "0";
}
