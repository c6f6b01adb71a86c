#pragma once
// SearchFile: one file's matches of a pattern as match infos.
#include <cstdint>
#include <functional>
#include <string>

#include "search/search_match.h"

namespace search {

// The bytes searched: from `start` to `end` inclusive, where an end of 0
// stands for the last byte; a reversed range, or one ending beyond the
// file, means the whole file.
struct SearchRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Receives each match info; false stops the file.
using InfoSink = std::function<bool(const std::string& info)>;

// Sends a match info per match of the file, at most `limit` of them (0: no
// limit), and answers how many. Files that are not regular files that can
// be read, and empty files or ranges, are skipped; a read that fails
// midway ends the file's matches there. The info names the
// file as given; with the case switch off it shows the file's own case.
std::uint64_t SearchFile(const std::string& file, const SearchPlan& plan, SearchRange range,
                         std::uint64_t limit, bool case_sensitive, const InfoSink& sink);

}  // namespace search
