#pragma once
// Matching an expanded pattern against text in memory, by the search's
// rules: the pattern splits into pieces at its wildcards, an unrestricted
// wildcard takes the shortest gap, a set wildcard the longest run, and
// there is no backtracking.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/pattern.h"

namespace search {

enum class PieceKind : std::uint8_t { kLiteral, kAnyGap, kSetRun };

struct Piece {
  PieceKind kind = PieceKind::kLiteral;
  std::string literal;
  std::size_t rare = 0;  // the literal's byte looked for first
  ByteSet set{};
};

struct SearchPlan {
  std::vector<Piece> pieces;  // empty for a pattern that finds nothing
};

// A pattern that ends with an unrestricted wildcard gets the end-of-file
// mark as its last piece, so that it runs to the end of the file.
SearchPlan PlanSearch(const Pattern& pattern);

// Called with each match, [start, end) in the text; false stops.
using MatchVisitor = std::function<bool(std::size_t start, std::size_t end)>;

// `hay` is the text, followed by the end-of-file mark when the text is a
// whole file; `text_size` excludes the mark. Matches never overlap, and a
// match that takes the mark ends at the end of the text.
void MatchText(const SearchPlan& plan, std::string_view hay, std::size_t text_size,
               const MatchVisitor& visit);

// The leftmost occurrence of a literal piece at or after `from`, or npos.
std::size_t FindLiteral(const Piece& piece, std::string_view hay, std::size_t from);

// --- Matching text that comes block by block -----------------------------------

// Fills `into` with the `count` prepared text bytes from text offset
// `offset`; false when they cannot be read (the search stops there).
using BlockReader = std::function<bool(std::uint64_t offset, char* into, std::size_t count)>;

// Called with each match, [start, end) as text offsets, and its first bytes
// (at most kShownLimit); false stops.
using StreamVisitor =
    std::function<bool(std::uint64_t start, std::uint64_t end, std::string_view shown)>;

// The matches MatchText finds in the whole text (followed by the mark when
// `whole`), found through a buffer of about `block_size` bytes: an attempt
// that reaches a block's end goes on in the next one, so a match may span
// any number of blocks while memory stays bounded by the block, the longest
// literal and the shown text.
void StreamText(const SearchPlan& plan, std::uint64_t text_size, bool whole, std::size_t block_size,
                const BlockReader& read, const StreamVisitor& visit);

}  // namespace search
