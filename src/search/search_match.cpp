#include "search/search_match.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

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

namespace {

// Where a streamed search stands: the cursor, and the attempt under way
// (its piece, its start and whether a gap or a set run is still open).
struct StreamState {
  std::uint64_t cursor = 0;
  std::uint64_t start = 0;
  std::size_t piece = 0;
  bool started = false;   // `start` is set
  bool deferred = false;  // an unrestricted gap waits for the piece
  bool in_run = false;    // the piece's set run goes on at the cursor
  bool captured = false;  // the start left the buffer: `shown` holds its bytes
  std::string shown;
  std::uint64_t skip_bound = 0;  // see SkipToLiteral
};

// The buffer's text: hay[0] is text offset `base`; `last` when it reaches
// the end of the text (and holds the mark after a whole file).
struct Block {
  std::string_view hay;
  std::uint64_t base = 0;
  bool last = false;
};

enum class Step : std::uint8_t { kNext, kFailed, kMore, kEnd };

// The search for a piece after a gap, or for the first one: where it
// starts. kMore when the block holds none, with the cursor moved to where
// the search goes on.
Step SearchPiece(const Piece& piece, StreamState& s, const Block& b, std::size_t& at) {
  const std::size_t pos = static_cast<std::size_t>(s.cursor - b.base);
  at = piece.kind == PieceKind::kLiteral ? FindLiteral(piece, b.hay, pos)
                                         : FindSetByte(piece.set, b.hay, pos);
  if (at != std::string_view::npos) return Step::kNext;
  if (b.last) return Step::kEnd;
  // A literal may begin in the block's last bytes and end in the next.
  const std::size_t tail =
      piece.kind == PieceKind::kLiteral ? std::min(b.hay.size(), piece.literal.size() - 1) : 0;
  s.cursor = std::max(s.cursor, b.base + (b.hay.size() - tail));
  return Step::kMore;
}

// One piece of the attempt, as Attempt takes it in a whole text.
Step StepPiece(const SearchPlan& plan, StreamState& s, const Block& b) {
  const Piece& piece = plan.pieces[s.piece];
  if (piece.kind == PieceKind::kAnyGap) {
    if (s.piece == 0) {
      s.start = s.cursor;
      s.started = true;
    }
    s.deferred = true;
    return Step::kNext;
  }
  std::size_t at = static_cast<std::size_t>(s.cursor - b.base);
  if (!s.in_run) {
    if (s.piece == 0 || s.deferred) {
      const Step found = SearchPiece(piece, s, b, at);
      if (found != Step::kNext) return found;
      if (s.piece == 0) {
        s.start = b.base + at;
        s.started = true;
      }
      s.deferred = false;
    } else if (piece.kind == PieceKind::kLiteral) {
      if (at + piece.literal.size() > b.hay.size() && !b.last) return Step::kMore;
      if (b.hay.substr(at, piece.literal.size()) != piece.literal) return Step::kFailed;
    } else {
      if (at >= b.hay.size()) return b.last ? Step::kFailed : Step::kMore;
      if (!piece.set[static_cast<unsigned char>(b.hay[at])]) return Step::kFailed;
    }
    if (piece.kind == PieceKind::kLiteral) {
      s.cursor = b.base + at + piece.literal.size();
      return Step::kNext;
    }
    s.in_run = true;
  }
  const std::size_t end = SkipSetRun(piece.set, b.hay, at);
  s.cursor = b.base + end;
  if (end == b.hay.size() && !b.last) return Step::kMore;
  s.in_run = false;
  return Step::kNext;
}

// The piece a plan looks for before its attempts: 1 when it begins with a
// set run and a literal; 2 when it begins with a literal, a set run and a
// longer literal; 0 when it looks for its first piece only.
std::size_t SkippingPiece(const SearchPlan& plan) {
  const auto kind = [&plan](std::size_t i, PieceKind k) {
    return i < plan.pieces.size() && plan.pieces[i].kind == k;
  };
  if (kind(0, PieceKind::kSetRun) && kind(1, PieceKind::kLiteral)) return 1;
  if (kind(0, PieceKind::kLiteral) && kind(1, PieceKind::kSetRun) && kind(2, PieceKind::kLiteral) &&
      plan.pieces[2].literal.size() > plan.pieces[0].literal.size())
    return 2;
  return 0;
}

// True when no attempt from `pos` on can be under way at `x` with a
// leading literal and set run: x is outside the set, so no run goes on
// there, and no occurrence of the literal begins in the bytes before x.
bool NoAttemptCrosses(const Piece& first, const ByteSet& set, std::string_view hay, std::size_t pos,
                      std::size_t x) {
  if (x == pos) return true;
  if (x >= hay.size() || set[static_cast<unsigned char>(hay[x])]) return false;
  const std::string_view literal = first.literal;
  for (std::size_t at = x - std::min(x - pos, literal.size() - 1); at < x; ++at)
    if (hay.substr(at, literal.size()) == literal) return false;
  return true;
}

// How far back from the literal a skip looks for its place.
constexpr std::size_t kSkipReach = 4096;

// The attempts that end before the next occurrence P of the literal that
// follows the (first) set run all fail: the run would have to end right at
// an occurrence. The cursor moves to the start of the set run that ends at
// P (P when none does), where a byte outside the set lies before it so that
// no run goes on over it; after a first literal, back from there to the
// nearest place that no attempt from the cursor passes over. A match that
// holds P begins no earlier, and the attempts from there are those the
// cursor would have met. Answers false when no attempt can match any more.
bool SkipToLiteral(const SearchPlan& plan, std::size_t skipping, StreamState& s, const Block& b) {
  if (s.cursor < s.skip_bound) return true;
  const Piece& literal = plan.pieces[skipping];
  const ByteSet& set = plan.pieces[skipping - 1].set;
  const std::size_t pos = static_cast<std::size_t>(s.cursor - b.base);
  std::size_t next = FindLiteral(literal, b.hay, pos);
  if (next == std::string_view::npos) {
    if (b.last) return false;
    // No occurrence begins before the literal's last place in the block.
    next = std::max(pos, b.hay.size() - std::min(b.hay.size(), literal.literal.size() - 1));
  }
  // Out of reach (a long run of a wide set), the attempts go on from the
  // cursor, as they would without the skip.
  const std::size_t floor = next - std::min(next - pos, kSkipReach);
  std::size_t from = next;
  while (from > floor && set[static_cast<unsigned char>(b.hay[from - 1])]) --from;
  const Piece& first = plan.pieces[0];
  if (skipping == 2)
    while (from > floor && !NoAttemptCrosses(first, set, b.hay, pos, from)) --from;
  const bool safe = skipping == 1 ? from == pos || !set[static_cast<unsigned char>(b.hay[from - 1])]
                                  : NoAttemptCrosses(first, set, b.hay, pos, from);
  s.cursor = b.base + (safe ? from : pos);
  s.skip_bound = b.base + next;
  return true;
}

void EndAttempt(StreamState& s) {
  s.piece = 0;
  s.started = s.deferred = s.in_run = s.captured = false;
}

// Runs the attempts over one block; false when the search is over.
bool MatchBlock(const SearchPlan& plan, StreamState& s, const Block& b, std::uint64_t text_size,
                const StreamVisitor& visit) {
  const std::size_t skipping = SkippingPiece(plan);
  while (true) {
    if (s.piece == 0 && !s.in_run) {
      if (s.cursor >= text_size) return false;
      if (skipping != 0 && !SkipToLiteral(plan, skipping, s, b)) return false;
    }
    if (s.piece == plan.pieces.size()) {
      // A last gap never closed: nothing to report, and no way forward.
      if (s.deferred) return false;
      const std::uint64_t end = std::min(s.cursor, text_size);
      const std::string_view shown =
          s.captured
              ? std::string_view(s.shown)
              : b.hay.substr(
                    static_cast<std::size_t>(s.start - b.base),
                    static_cast<std::size_t>(std::min<std::uint64_t>(end - s.start, kShownLimit)));
      if (!visit(s.start, end, shown)) return false;
      EndAttempt(s);
      s.cursor = end;
      continue;
    }
    switch (StepPiece(plan, s, b)) {
      case Step::kNext:
        ++s.piece;
        break;
      case Step::kFailed:
        EndAttempt(s);
        break;
      case Step::kMore:
        return true;
      case Step::kEnd:
        return false;
    }
  }
}

// The first text offset the next block must hold. The steps go on from the
// cursor; a started match keeps its first bytes, copied out when keeping
// them would hold more than the shown text.
std::uint64_t KeepFrom(StreamState& s, const Block& b) {
  std::uint64_t keep = s.cursor;
  if (s.started && !s.captured && s.start < keep) {
    const std::uint64_t held = b.base + b.hay.size() - s.start;
    if (held <= kShownLimit) {
      keep = s.start;
    } else {
      s.shown.assign(b.hay.substr(static_cast<std::size_t>(s.start - b.base), kShownLimit));
      s.captured = true;
    }
  }
  return keep;
}

std::size_t LongestLiteral(const SearchPlan& plan) {
  std::size_t longest = 0;
  for (const Piece& piece : plan.pieces) longest = std::max(longest, piece.literal.size());
  return longest;
}

}  // namespace

void StreamText(const SearchPlan& plan, std::uint64_t text_size, bool whole, std::size_t block_size,
                const BlockReader& read, const StreamVisitor& visit) {
  if (plan.pieces.empty() || text_size == 0) return;
  // What a block keeps: a literal's first bytes, or a match's shown text.
  const std::size_t kept = std::max(LongestLiteral(plan), kShownLimit);
  // + the mark; a small text takes no more than it needs.
  const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(
                                   std::max<std::size_t>(block_size, 1), text_size)) +
                               kept + 1;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) return;
  StreamState state;
  std::uint64_t base = 0, read_to = 0;
  std::size_t filled = 0;
  while (true) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(capacity - 1 - filled, text_size - read_to));
    if (!read(read_to, buffer.get() + filled, want)) return;
    filled += want;
    read_to += want;
    const bool last = read_to == text_size;
    std::size_t hay_size = filled;
    if (last && whole) buffer[hay_size++] = static_cast<char>(kEndOfFileMark);
    const Block block{std::string_view(buffer.get(), hay_size), base, last};
    if (!MatchBlock(plan, state, block, text_size, visit) || last) return;
    const std::uint64_t keep_from = KeepFrom(state, block);
    const auto keep = static_cast<std::size_t>(base + filled - keep_from);
    std::memmove(buffer.get(), buffer.get() + (filled - keep), keep);
    base = keep_from;
    filled = keep;
  }
}

}  // namespace search
