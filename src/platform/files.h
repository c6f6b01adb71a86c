#pragma once
// Files. Names are native paths: "/" separates components.
#include <string>
#include <string_view>

namespace platform {

// Removes a file (never a directory). A file whose owner write bit is clear
// (read-only) is refused, whoever asks.
bool DeleteFile(const char* name);

// Replaces the file's content with `content` without ever leaving it half
// written: a new copy is written and flushed beside it and renamed over it,
// keeping its permissions (0666 less the umask for a new file). A read-only
// file is refused.
bool WriteFileAtomically(const std::string& name, std::string_view content);

// The name made absolute against the current directory, without touching
// the file system beyond that; empty when the current directory is unknown.
std::string AbsolutePath(const std::string& name);

}  // namespace platform
