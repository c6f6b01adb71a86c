#pragma once
// Directory tests and creation shared by the file, listing and archive
// functions.
#include <string>

namespace dirs {

// True for an existing directory ("/" included). Names with "*" or "?" are
// never directories; trailing "/" are ignored (but "/" itself stays).
bool IsDirectory(const std::string& path);

// Creates the directory with every missing parent. True when it existed or
// was created by the first attempt; callers may ignore the answer.
bool MakeDirectoryPath(const std::string& path);

}  // namespace dirs
