#pragma once
// The file archive: files packed one after the other, each as an entry
//
//   size " " stored-name CR LF content CR LF
//
// with the size in decimal digits and nothing before, between or after the
// entries. Sizes are 64-bit. Stored names keep their case and never hold
// CR, LF or NUL: such a name could not be framed, or would name another file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace search {

// One entry found in an archive, viewing the archive's buffer.
struct ArchiveEntry {
  std::string_view name;
  std::string_view content;
};

// The entries of an archive that can be acted on, in order. `intact` is
// false when the walk met a broken entry (a size that is not all digits or
// promises more bytes than remain, a name without CR LF, content not followed
// by CR LF) and stopped there: after a broken frame the next entry cannot be
// found, and a cut file is a damaged file, so nothing from there on is used.
// Entries whose stored name is not storable are framed but left out.
struct ArchiveWalk {
  std::vector<ArchiveEntry> entries;
  bool intact = true;
};

// Walks the buffer and never reads past it.
ArchiveWalk ParseArchive(std::string_view archive);

// True for a name that an entry may store: not empty, no CR, LF or NUL.
bool IsStorableName(std::string_view name);

// The bytes of a whole entry, and the same written to a handle.
std::string FormatEntry(std::string_view name, std::string_view content);
bool WriteEntry(platform::HANDLE out, std::string_view name, std::string_view content);

// --- The archive's operations -----------------------------------------------

// A file to import and the name it is stored under.
struct ArchiveItem {
  std::string file;
  std::string stored;
};
// Fills the next item; false when there are no more.
using NextItem = std::function<bool(ArchiveItem& item)>;

// Replaces the archive's content with an entry per item, in one rewrite:
// the archive is either as it was or complete. The archive is created when
// missing, in the current directory when relative. Items with an empty file
// name, an unstorable stored name, or a file that is not a regular file that
// can be read whole are skipped. `next` is first asked once the archive is
// known to be writable. False when the archive was left as it was.
bool ImportFiles(const std::string& archive, const NextItem& next);

// The archive's content, read from a temporary copy; empty when it is
// missing, not a regular file, or cannot be copied or read.
std::string ReadArchiveCopy(const std::string& archive);

// Recreates each stored file under its stored name, making its directories;
// each file is written completely or left as it was. Files that are
// read-only, or exist as something other than a regular file, are skipped.
void ExportFiles(const std::string& archive);

// Deletes each file that the archive names; missing and read-only files and
// ones that exist as something other than a regular file are left alone.
void DeleteExportedFiles(const std::string& archive);

}  // namespace search
