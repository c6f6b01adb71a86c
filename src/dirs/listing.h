#pragma once
// The listing engine behind dirfile, dirstem, dirfiledir and dirstemdir, also
// used by the search functions to gather their files.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace dirs {

enum class OutputKind { kFile, kStem, kList };
enum class EntryKind { kFiles, kDirectories };

// Built paths longer than this are left out, never cut: a cut path names
// another file.
inline constexpr std::size_t kListingPathLimit = 4095;

// Lists what `specification` names (a directory, or a path whose last
// component holds "*" and "?", with an optional "/s" or "/S" word asking for
// every subdirectory too) into `output_name`: a file of full paths, one per
// CR LF line (appended to when the name ends in "+"), or the variables of a
// stem. Entries are written as they are found, depth first. "." and ".."
// in the name are taken by the text. False only when the output file
// cannot be opened or is not a regular file; a name that matches nothing
// lists nothing.
bool ListDirectory(const std::string& specification, const std::string& output_name,
                   OutputKind output, EntryKind entries);

// The full paths of the files that `specification` names, as ListDirectory
// would write them to a file, in the same order. Names holding CR or LF are
// kept: nothing here reads them back as lines.
std::vector<std::string> ListFiles(const std::string& specification);

// Cuts the recursion switch, a word "/s" or "/S" of its own, and the
// trailing blanks before it; true when it was there. Inside a path
// ("/srv/x") it is part of the path.
bool CutRecursionSwitch(std::string& specification);

// "MM/DD/YY hh:mm" in the local time at the time's own date; empty when the
// time cannot be converted. A listing refreshes the time zone once and
// passes zone_refreshed.
std::string FormatFileTime(const platform::FILETIME& time, bool zone_refreshed = false);

// The ATTRIBUTES words of a listed entry, separated by single blanks, or
// empty when no word applies.
std::string ListingAttributeWords(std::uint32_t attributes, EntryKind kind);

}  // namespace dirs
