#pragma once
// The search pattern language, compiled in two steps:
//  - CompilePattern turns a search or replacement argument into pattern
//    code: a stream of tagged items, so that the markers of wildcards,
//    repetitions and line ends never share a byte value with text (UTF-8
//    lead bytes such as 0xF0 and 0xDB match themselves);
//  - ExpandPattern writes out repetitions and line ends, giving the bytes
//    and wildcards a search compares.
// Also the per-process case switch, and the file search that replacement
// builds on.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// Bytes of a search or replacement string kept, as written and expanded.
inline constexpr std::size_t kPatternLimit = 32767;
// Bytes of a match shown in its match info.
inline constexpr std::size_t kShownLimit = 100;
// The end-of-file mark: a search of the whole file sees it after the text.
inline constexpr unsigned char kEndOfFileMark = 26;

// --- The case switch -----------------------------------------------------------

// On (the default, and again after each load) means case-sensitive; off
// folds ASCII letters of text and pattern to upper case.
bool SearchCaseSensitive();
void SetSearchCaseSensitive(bool on);

// --- Pattern code ---------------------------------------------------------------

// One flag per byte value.
using ByteSet = std::bitset<256>;

enum class CodeKind : std::uint8_t {
  kByte,        // a byte that stands for itself
  kLineEnd,     // {ENTER}: CR LF
  kWildcard,    // "{...set}": a run of set bytes, or any gap when unrestricted
  kRepetition,  // {n} or {n,m}: the next `length` items, `count` times
};

struct CodeItem {
  CodeKind kind = CodeKind::kByte;
  unsigned char byte = 0;
  bool unrestricted = false;
  std::uint8_t count = 0;
  std::uint8_t length = 0;
  ByteSet set{};
};
using PatternCode = std::vector<CodeItem>;

enum class PatternMode { kSearch, kReplacement };

// `case_sensitive` decides how sets are built: off, they hold upper case.
// In replacement mode wildcards vanish. Only the first kPatternLimit bytes
// of the argument are read.
PatternCode CompilePattern(std::string_view argument, PatternMode mode, bool case_sensitive);

// --- Expanded patterns ------------------------------------------------------------

enum class ElementKind : std::uint8_t { kByte, kAnyGap, kSetRun };
struct PatternElement {
  ElementKind kind = ElementKind::kByte;
  unsigned char byte = 0;
  ByteSet set{};  // kSetRun
};
struct Pattern {
  std::vector<PatternElement> elements;
};

// Repetitions are written out (a group that begins with a wildcard once)
// and line ends become CR LF, cut at kPatternLimit elements. With the case
// switch off the bytes are upper-cased.
Pattern ExpandPattern(const PatternCode& code, bool case_sensitive);

// CompilePattern in search mode then ExpandPattern, under the case switch.
Pattern CompileSearchPattern(std::string_view argument);

// True when the pattern can match no byte: empty, or only unrestricted
// wildcards. Such a pattern finds nothing (it would match nothing at every
// place, again and again).
bool IsEmptyPattern(const Pattern& pattern);

// The bytes a replacement argument stands for: wildcards vanish, and the
// case is kept whatever the switch.
std::string ExpandReplacement(std::string_view argument);

// --- Searching files -----------------------------------------------------------------

// File offsets of a match, both inclusive.
struct FoundMatch {
  std::uint64_t start;
  std::uint64_t end;
};

// The first match in the file's bytes from range_start to range_end
// inclusive; an end of 0 stands for the last byte, and a reversed range or
// one ending beyond the file means the whole file. nullopt when there is
// none, the pattern is empty, or the file is not a regular file that can
// be read.
std::optional<FoundMatch> FirstMatchInFile(const std::string& file, const Pattern& pattern,
                                           std::uint64_t range_start, std::uint64_t range_end);

// The match info "\"file\" start: end: text", offsets with at least ten
// digits, without a line end. The text shows at most the first 100 bytes of
// `matched` without NUL bytes, CR as {CR} and LF as {LF}, followed by
// "{...}" when the match (end - start + 1) is longer than 100 bytes.
std::string FormatMatchInfo(std::string_view file, std::uint64_t start, std::uint64_t end,
                            std::string_view matched);

}  // namespace search
