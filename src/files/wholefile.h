#pragma once
// Whole-file operations: copies, appends, moves, renames, reversal, sizes,
// temporary files and the parts of file names. Names are taken as the REXX
// caller gave them; each operation resolves them itself, reading functions
// also along $PATH, functions that change a file in the current directory
// (or as given) only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Longest path the package builds from pieces (a destination in the
// source's directory, a renamed file's new name); a longer one is left out,
// never cut, since a cut path names another file.
inline constexpr std::size_t kBuiltPathLimit = 4095;
// copytempfile keeps its arguments, the resolved name and its result in
// 256-byte buffers.
inline constexpr std::size_t kTempCopyLimit = 255;
// getfullpathname answers through a 256-byte buffer; a longer name is empty.
inline constexpr std::size_t kFullPathLimit = 255;
// Bytes read at a time when a file is reversed.
inline constexpr std::size_t kReverseBlock = 64 * 1024;

// The destination of copyfile, appendfile and movefile: a name holding "/"
// is resolved for writing (a missing file is created empty when `create`);
// a bare name is placed in the directory of `source` as found in the
// current directory. Empty when no name can be formed.
std::string FormDestination(const std::string& source, const std::string& destination,
                            bool create = true);

// Empties the file, creating it when missing.
void NewFile(const std::string& name);
bool RemoveFile(const std::string& name);
// The copy itself must succeed; a missing destination appears only once it
// is complete.
bool CopyWholeFile(const std::string& source, const std::string& destination);
// False when no destination name could be formed; a source or destination
// that cannot be opened is skipped. Appending a file to itself touches
// nothing.
bool AppendWholeFile(const std::string& source, const std::string& destination);
// Rewrites the existing destination with the source's content, keeping its
// identity. False when either cannot be opened (or they are the same file).
bool CopyContents(const std::string& source, const std::string& destination);
// True when the file now lives at the destination and the source is gone.
bool MoveWholeFile(const std::string& source, const std::string& destination);
// The name of a new copy of `file` in `directory` (the temporary directory
// when empty); empty when there is none.
std::string CopyToTempFile(const std::string& file, const std::string& directory);
// A new empty file in the temporary directory; empty when none was made.
std::string NewTempFile();

// Writes the lines of a file of `size` bytes in reverse order, each as its
// text and CR LF. `read` fills `count` bytes at `offset`; `write` takes the
// output in pieces. A line end is LF or CR LF; one at the very end of the
// file ends the last line and adds no empty line. False when a call fails.
using ReadAt = std::function<bool(std::uint64_t offset, char* buffer, std::size_t count)>;
using WriteOut = std::function<bool(std::string_view bytes)>;
bool ReverseLines(std::uint64_t size, const ReadAt& read, const WriteOut& write,
                  std::size_t block = kReverseBlock);
// Reverses the lines of a regular file in one crash-safe rewrite; false
// when the file was left as it was.
bool ReverseFile(const std::string& name);

// The size in bytes, saturated at 32 bits; -1 when the file cannot be opened.
std::int32_t FileSize(const std::string& name);
// A size for setfilesize: the decimal number of the argument; nothing when
// it is negative or beyond the 32-bit range.
std::optional<std::int32_t> ParseFileSize(std::string_view text);
// Cuts or extends the file to `size` bytes.
bool SetFileSize(const std::string& name, std::int32_t size);

// The resolved full name, and its file and directory parts ("/" ended);
// one trailing "/" of the argument is ignored by the parts.
std::string ResolvedName(const std::string& name);
std::string FilePart(const std::string& name);
std::string DirectoryPart(const std::string& name);
// The resolved name, "/" ended when it is a directory; empty when it does
// not resolve.
std::string FindFile(const std::string& name);
// The absolute name of `name`, lexically; empty when it cannot be formed
// within kFullPathLimit.
std::string FullPathName(const std::string& name);

// True when the name, as given and without wildcards, is an existing file
// that is not a directory. Trailing "/" are ignored; a link is followed,
// and one leading nowhere (or looping) is no file.
bool IsExistingFile(const std::string& name);
// The renamed file's new full name: the file's directory followed by
// `new_name`. Empty when the file is not an existing file or the rename
// failed (an existing new name is never replaced).
std::string RenameFile(const std::string& file, const std::string& new_name);
enum class InUse { kNotAFile, kFree, kInUse };
// Whether a package handle or another program has the existing file open.
InUse FileInUse(const std::string& name);

}  // namespace files
