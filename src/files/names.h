#pragma once
// File-name rules shared by every file function of the package.
#include <string>

#include "platform/files.h"

namespace files {

// Characters kept of a file-name argument and of a resolved name.
inline constexpr std::size_t kNameLimit = 1023;

enum class ResolveMode {
  kExisting = 0,       // full name of an existing file or directory
  kDirectoryPart = 1,  // its directory part, ending in "/"
  kFilePart = 2,       // its file part
  kForWriting = 3,     // full name for writing; a missing file is created empty
};

// Where a relative name that is not in the current directory is looked for.
// Only functions that merely read a file search along $PATH: a name that a
// function changes, replaces or deletes resolves in the current directory
// (or as given) only, so removefile('split') never reaches /usr/bin/split.
enum class Search { kCurrentDirectory, kAlsoPath };

// The resolved name, empty when it cannot be resolved. A name is absolute
// when it begins with "/". No normalisation: "." and ".." stay as written.
std::string ResolveFileName(const std::string& name, ResolveMode mode,
                            Search search = Search::kCurrentDirectory);

// The full name that kForWriting gives, without creating anything: for
// writes that make a missing file whole or not at all, so that a failed
// one leaves no empty file behind.
std::string WritingName(const std::string& name);

// True when the name asks for appending: its last non-blank character is
// "+". The "+" is cut and trailing blanks are removed in every case; a "+"
// elsewhere is part of the name (/home/u/c++/list.txt).
bool SplitAppendMarker(std::string& name);

// Opens an output file named with the append marker rule, for reading and
// writing and shared: emptied, or at its end when the name ends in "+"; a
// missing file is made, in the current directory when relative. Only a
// regular file opens: a FIFO, a device or a socket fails untouched.
// `resolved`, when given, receives the name opened.
platform::HANDLE OpenOutputFile(std::string name, std::string* resolved = nullptr);

}  // namespace files
