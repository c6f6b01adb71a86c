#include "search/search_match.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace search {
namespace {

// How common a byte is in text, roughly: the literal's least common byte
// is looked for with memchr, so that a search runs at memory speed.
unsigned Commonness(unsigned char c) {
  static constexpr std::string_view kByFrequency = " etaoinsrhldcumfpgwybvkxjqz";
  const std::size_t rank = kByFrequency.find(static_cast<char>(c));
  if (rank != std::string_view::npos) return 200 - static_cast<unsigned>(rank);
  // Capitals are rarer than small letters, in the same order among
  // themselves; with the case switch off all letters are capitals.
  if (c >= 'A' && c <= 'Z') return Commonness(static_cast<unsigned char>(c - 'A' + 'a')) - 80;
  if (c >= '0' && c <= '9') return 110;
  if (c == '\n' || c == '\r' || c == '.' || c == ',' || c == '\t') return 150;
  if (c < 128) return 60;
  return 40;
}

Piece LiteralPiece(std::string bytes) {
  Piece piece;
  piece.literal = std::move(bytes);
  const std::string& s = piece.literal;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (Commonness(static_cast<unsigned char>(s[i])) <=
        Commonness(static_cast<unsigned char>(s[piece.rare])))
      piece.rare = i;
  return piece;
}

// Horspool, for the texts where the chosen byte turns out common. Its
// table is made only then: most literals never need it.
std::size_t FindHorspool(const Piece& piece, std::string_view hay, std::size_t from) {
  const std::string& s = piece.literal;
  const std::size_t m = s.size();
  std::array<std::size_t, 256> skip;
  skip.fill(m);
  for (std::size_t i = 0; i + 1 < m; ++i) skip[static_cast<unsigned char>(s[i])] = m - 1 - i;
  const unsigned char last = static_cast<unsigned char>(s[m - 1]);
  for (std::size_t pos = from; pos + m <= hay.size();) {
    const auto c = static_cast<unsigned char>(hay[pos + m - 1]);
    if (c == last && std::memcmp(hay.data() + pos, s.data(), m - 1) == 0) return pos;
    pos += skip[c];
  }
  return std::string_view::npos;
}

std::size_t FindSetByte(const ByteSet& set, std::string_view hay, std::size_t from) {
  for (std::size_t i = from; i < hay.size(); ++i)
    if (set[static_cast<unsigned char>(hay[i])]) return i;
  return std::string_view::npos;
}

std::size_t SkipSetRun(const ByteSet& set, std::string_view hay, std::size_t from) {
  while (from < hay.size() && set[static_cast<unsigned char>(hay[from])]) ++from;
  return from;
}

// One attempt from `cursor`. Answers false when the file has no further
// match; otherwise `matched` tells whether [start, cursor) is one.
bool Attempt(const SearchPlan& plan, std::string_view hay, std::size_t& cursor, std::size_t& start,
             bool& matched) {
  matched = false;
  bool deferred = false;
  for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
    const Piece& piece = plan.pieces[i];
    if (piece.kind == PieceKind::kAnyGap) {
      if (i == 0) start = cursor;
      deferred = true;
      continue;
    }
    const bool searching = i == 0 || deferred;
    deferred = false;
    std::size_t at = cursor;
    if (searching) {
      at = piece.kind == PieceKind::kLiteral ? FindLiteral(piece, hay, cursor)
                                             : FindSetByte(piece.set, hay, cursor);
      if (at == std::string_view::npos) return false;
      if (i == 0) start = at;
    } else if (piece.kind == PieceKind::kLiteral
                   ? hay.substr(at, piece.literal.size()) != piece.literal
                   : at >= hay.size() || !piece.set[static_cast<unsigned char>(hay[at])]) {
      return true;
    }
    cursor = piece.kind == PieceKind::kLiteral ? at + piece.literal.size()
                                               : SkipSetRun(piece.set, hay, at);
  }
  // A last gap never closed: nothing to report, and no way forward.
  if (deferred) return false;
  matched = true;
  return true;
}

}  // namespace

SearchPlan PlanSearch(const Pattern& pattern) {
  SearchPlan plan;
  if (IsEmptyPattern(pattern)) return plan;
  std::string literal;
  const auto close_literal = [&] {
    if (!literal.empty()) plan.pieces.push_back(LiteralPiece(std::move(literal)));
    literal.clear();
  };
  for (const PatternElement& element : pattern.elements) {
    if (element.kind == ElementKind::kByte) {
      literal += static_cast<char>(element.byte);
      continue;
    }
    close_literal();
    Piece piece;
    piece.kind = element.kind == ElementKind::kAnyGap ? PieceKind::kAnyGap : PieceKind::kSetRun;
    piece.set = element.set;
    plan.pieces.push_back(std::move(piece));
  }
  if (pattern.elements.back().kind == ElementKind::kAnyGap)
    literal = std::string(1, static_cast<char>(kEndOfFileMark));
  close_literal();
  return plan;
}

std::size_t FindLiteral(const Piece& piece, std::string_view hay, std::size_t from) {
  const std::size_t m = piece.literal.size();
  if (from > hay.size() || hay.size() - from < m) return std::string_view::npos;
  const char wanted = piece.literal[piece.rare];
  const char* const base = hay.data();
  const char* const end = base + (hay.size() - m) + piece.rare + 1;  // past the last place
  const char* p = base + from + piece.rare;
  std::size_t misses = 0;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, wanted, static_cast<std::size_t>(end - p)));
    if (p == nullptr) return std::string_view::npos;
    const char* const candidate = p - piece.rare;
    if (std::memcmp(candidate, piece.literal.data(), m) == 0)
      return static_cast<std::size_t>(candidate - base);
    ++p;
    // Too many false candidates: the byte is common in this text.
    if (++misses > 64 && misses * 16 > static_cast<std::size_t>(p - (base + from)))
      return FindHorspool(piece, hay, static_cast<std::size_t>(candidate - base) + 1);
  }
  return std::string_view::npos;
}

void MatchText(const SearchPlan& plan, std::string_view hay, std::size_t text_size,
               const MatchVisitor& visit) {
  if (plan.pieces.empty()) return;
  std::size_t cursor = 0;
  while (cursor < text_size) {
    std::size_t start = cursor;
    bool matched = false;
    if (!Attempt(plan, hay, cursor, start, matched)) return;
    if (!matched) continue;
    cursor = std::min(cursor, text_size);
    if (!visit(start, cursor)) return;
  }
}

}  // namespace search
