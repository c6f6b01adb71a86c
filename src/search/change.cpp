// changestring's edit: re-check, then one crash-safe rewrite.
#include <optional>
#include <string>

#include "files/lines.h"
#include "search/infos.h"
#include "search/pattern.h"

namespace search {
namespace {

// The offset plus the shift, or nullopt when that leaves the 64-bit range
// or becomes negative.
std::optional<std::uint64_t> Shifted(std::uint64_t offset, std::int64_t shift) {
  if (shift >= 0) {
    const auto up = static_cast<std::uint64_t>(shift);
    if (offset > UINT64_MAX - up) return std::nullopt;
    return offset + up;
  }
  const std::uint64_t down = 0 - static_cast<std::uint64_t>(shift);
  if (down > offset) return std::nullopt;
  return offset - down;
}

}  // namespace

bool ChangeMatchedText(const ChangeRequest& request) {
  const Pattern pattern = CompileSearchPattern(request.search);
  const std::string replacement = ExpandReplacement(request.replacement);
  const std::optional<MatchInfo> info = ParseMatchInfo(request.info);
  if (!info) return false;
  std::optional<std::uint64_t> start = Shifted(info->start, request.adjustment);
  std::optional<std::uint64_t> end = Shifted(info->end, request.adjustment);
  if (!start || !end || *start > *end) return false;
  const std::string file(info->file);
  // The match is looked for and replaced under one lock.
  const platform::EditLock lock = platform::LockForEdit(file);
  std::uint64_t size = 0;
  {
    files::ReadableFile readable;
    if (!files::OpenReadable(file, readable)) return false;
    size = readable.size;
  }
  if (size == 0 || *end >= size) return false;
  if (!IsEmptyPattern(pattern)) {
    // Only a match inside the range moves it: a range that a search would
    // widen to the whole file (an end of 0) must not wander off.
    const std::optional<FoundMatch> found = FirstMatchInFile(file, pattern, *start, *end);
    if (found && found->start >= *start && found->start <= found->end && found->end <= *end) {
      start = found->start;
      end = found->end;
    }
  }
  return files::ReplaceBytes(file, *start, *end - *start + 1, replacement);
}

}  // namespace search
