#pragma once
// Text between files and the caller's variables: a range of lines read one
// by one, a list of lines inserted at once, a whole file. Each gives what
// the line engine gives line by line, in one pass over the file (and one
// more to count the lines when numbers count from the end).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/lines.h"

namespace files {

// Called for each line number of a range, in order: the line's text and
// where it begins, or "" and nullopt when there is no such line.
using LineVisitor = std::function<void(std::string_view text, std::optional<Position> start)>;

// Lines first .. last, numbers resolved as the line engine resolves them
// (0 is 1, negative ones count from the end); nothing when first > last.
// Without `last`, through the last line of the file. A file that cannot be
// opened has no lines. Answers how many numbers were visited; a range of
// more than `most` numbers visits none and answers how many it has.
std::uint64_t ReadLineRange(const std::string& resolved, std::int64_t first,
                            std::optional<std::int64_t> last, const LineVisitor& visit,
                            std::uint64_t most = UINT64_MAX);

// An item as a line: CR LF appended unless it already ends with one.
std::string AsInsertedLine(std::string item);

// Inserts the items (as AsInsertedLine makes them) in one rewrite, with the
// content that inserting them one after the other before lines `line`,
// `line` + 1, ... would give. False when the file was left as it was.
bool InsertLines(const std::string& resolved, std::int64_t line, std::vector<std::string> items);

// The whole content; nullopt when the file cannot be opened or read whole.
std::optional<std::string> ReadWholeFile(const std::string& resolved);

}  // namespace files
