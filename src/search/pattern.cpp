// Compiling and expanding search and replacement patterns, and the case
// switch they are read under.
#include "search/pattern.h"

#include <algorithm>
#include <atomic>

#include "frame/load_resets.h"
#include "windows/keys.h"

namespace search {
namespace {

// Per process, and set by any of its script threads.
std::atomic<bool> case_sensitive_switch{true};

// Case folding changes ASCII letters only, so UTF-8 text stays intact.
unsigned char Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Key codes that carry a meaning in patterns beyond their byte.
constexpr std::int16_t kEnterCode = 0xF5;
constexpr std::int16_t kOpenBraceCode = 0xDB;
constexpr std::int16_t kCloseBraceCode = 0xDD;
// A repetition's count and group length each fit a byte.
constexpr std::uint32_t kMaxRepetition = 255;

// Pass 1: \s \t \r \n. Any other backslash stays. A NUL reads as a blank,
// as it does in the searched text.
std::string ReplaceEscapes(std::string_view argument) {
  argument = argument.substr(0, std::min(argument.size(), kPatternLimit));
  std::string out;
  out.reserve(argument.size());
  for (std::size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i] == '\0' ? ' ' : argument[i];
    if (c == '\\' && i + 1 < argument.size()) {
      const char next = argument[i + 1];
      const char escaped = next == 's'   ? ' '
                           : next == 't' ? '\t'
                           : next == 'r' ? '\r'
                           : next == 'n' ? '\n'
                                         : '\0';
      if (escaped != '\0') {
        c = escaped;
        ++i;
      }
    }
    out += c;
  }
  return out;
}

// What pass 2 leaves: bytes as written (which pass 3 may read as syntax),
// bytes that key names stand for (never syntax), and line ends.
enum class RawKind : std::uint8_t { kWritten, kKeyByte, kLineEnd };
struct RawItem {
  RawKind kind;
  unsigned char byte;
};

bool IsWritten(const std::vector<RawItem>& raw, std::size_t i, char c) {
  return i < raw.size() && raw[i].kind == RawKind::kWritten &&
         raw[i].byte == static_cast<unsigned char>(c);
}

// Pass 2: key names become the byte of their code. Wildcard and repetition
// tokens stay as written for pass 3.
std::vector<RawItem> ReplaceKeyNames(std::string_view text) {
  std::vector<RawItem> raw;
  raw.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const windows::KeyToken token = windows::ParseKeyToken(text.substr(i));
    if (token.code == windows::kNoToken || token.code == windows::kRepetitionCode) {
      raw.push_back({RawKind::kWritten, static_cast<unsigned char>(text[i])});
      ++i;
      continue;
    }
    if (token.code == windows::kWildcardCode) {
      for (std::size_t k = 0; k < 4; ++k)
        raw.push_back({RawKind::kWritten, static_cast<unsigned char>(text[i + k])});
      i += 4;
      continue;
    }
    if (token.code == kEnterCode) {
      raw.push_back({RawKind::kLineEnd, 0});
    } else {
      unsigned char byte = static_cast<unsigned char>(token.code);
      if (token.code == kOpenBraceCode) byte = '{';
      if (token.code == kCloseBraceCode) byte = '}';
      raw.push_back({RawKind::kKeyByte, byte});
    }
    // A held modifier reports its whole length: the character after it goes too.
    i = std::min(text.size(), i + 1 + token.consumed);
  }
  return raw;
}

// For each position, the first "}" as written at or after it (raw.size()
// when there is none): one pass, so that no pattern is read over and over.
std::vector<std::size_t> ClosingBraces(const std::vector<RawItem>& raw) {
  std::vector<std::size_t> next(raw.size() + 1, raw.size());
  for (std::size_t i = raw.size(); i > 0; --i)
    next[i - 1] = IsWritten(raw, i - 1, '}') ? i - 1 : next[i];
  return next;
}

bool IsComplementMember(unsigned char c) {
  return c != 0 && c != kEndOfFileMark && (c < 0xF0 || c > 0xF5);
}

// The six set forms. Complements never hold the end-of-file mark (a run
// would pass the file's end) or the bytes 240-245.
ByteSet BuildSet(std::string written, bool case_sensitive) {
  auto fold = [case_sensitive](unsigned char c) { return case_sensitive ? c : Upper(c); };
  for (char& c : written) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  const auto at = [&written](std::size_t i) { return static_cast<unsigned char>(written[i]); };
  ByteSet set{};
  const auto complement = [&](auto excluded) {
    for (unsigned c = 1; c < 256; ++c) {
      const unsigned char u = fold(static_cast<unsigned char>(c));
      if (IsComplementMember(u) && !excluded(u)) set[u] = true;
    }
  };
  if (written.size() == 3 && written[1] == '-') {
    for (unsigned c = std::min(at(0), at(2)); c <= std::max(at(0), at(2)); ++c) set[c] = true;
  } else if (written.size() == 1) {
    set[at(0)] = true;
  } else if (written.size() == 4 && written[0] == '!' && written[2] == '-') {
    const unsigned char low = std::min(at(1), at(3)), high = std::max(at(1), at(3));
    complement([=](unsigned char u) { return u >= low && u <= high; });
  } else if (written.size() >= 2 && written[0] == '!') {
    const std::string_view listed = std::string_view(written).substr(1);
    complement([=](unsigned char u) { return listed.find(static_cast<char>(u)) != listed.npos; });
  } else {
    for (std::size_t i = 0; i < written.size(); ++i) set[at(i)] = true;
  }
  return set;
}

// The set text between "{..." and its "}": line ends stand for CR LF.
std::string SetText(const std::vector<RawItem>& raw, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    if (raw[i].kind == RawKind::kLineEnd)
      text += "\r\n";
    else
      text += static_cast<char>(raw[i].byte);
  }
  return text;
}

// {n} or {n,m} as written at `open`, with 1 <= n, m <= 255; the position
// of its "}", or nothing when it is no valid repetition (then its text is
// taken as it stands).
std::optional<std::size_t> ReadRepetition(const std::vector<RawItem>& raw, std::size_t open,
                                          CodeItem& item) {
  std::string text = "{";
  std::size_t close = open + 1;
  for (; close < raw.size() && raw[close].kind == RawKind::kWritten; ++close) {
    const char c = static_cast<char>(raw[close].byte);
    if ((c < '0' || c > '9') && c != ',') break;
    text += c;
  }
  if (!IsWritten(raw, close, '}')) return std::nullopt;
  text += '}';
  const windows::KeyToken token = windows::ParseKeyToken(text);
  const std::string_view inner = std::string_view(text).substr(1, text.size() - 2);
  const std::size_t comma = inner.find(',');
  if (token.code != windows::kRepetitionCode || comma == 0 || comma + 1 == inner.size() ||
      std::count(inner.begin(), inner.end(), ',') > 1 || token.first < 1 ||
      token.first > kMaxRepetition || token.second < 1 || token.second > kMaxRepetition)
    return std::nullopt;
  item.kind = CodeKind::kRepetition;
  item.count = static_cast<std::uint8_t>(token.first);
  item.length = static_cast<std::uint8_t>(token.second);
  return close;
}

// Pass 3: wildcards and repetitions.
PatternCode BuildCode(const std::vector<RawItem>& raw, PatternMode mode, bool case_sensitive) {
  PatternCode code;
  code.reserve(raw.size());
  const std::vector<std::size_t> closing = ClosingBraces(raw);
  std::size_t i = 0;
  while (i < raw.size()) {
    CodeItem item;
    if (IsWritten(raw, i, '{')) {
      const bool dots =
          IsWritten(raw, i + 1, '.') && IsWritten(raw, i + 2, '.') && IsWritten(raw, i + 3, '.');
      const std::size_t close = dots ? closing[i + 4] : raw.size();
      if (close < raw.size()) {
        if (mode == PatternMode::kSearch) {
          const std::string set_text = SetText(raw, i + 4, close);
          item.kind = CodeKind::kWildcard;
          item.unrestricted = set_text.empty();
          if (!set_text.empty()) item.set = BuildSet(set_text, case_sensitive);
          code.push_back(item);
        }
        i = close + 1;
        continue;
      }
      if (const std::optional<std::size_t> end = ReadRepetition(raw, i, item)) {
        code.push_back(item);
        i = *end + 1;
        continue;
      }
    }
    if (raw[i].kind == RawKind::kLineEnd)
      item.kind = CodeKind::kLineEnd;
    else
      item.byte = raw[i].byte;
    code.push_back(item);
    ++i;
  }
  return code;
}

// Adds the elements an item stands for; false once the limit is reached.
bool Emit(const CodeItem& item, bool case_sensitive, Pattern& out) {
  auto add = [&out](PatternElement element) {
    if (out.elements.size() >= kPatternLimit) return false;
    out.elements.push_back(element);
    return true;
  };
  switch (item.kind) {
    case CodeKind::kByte:
      return add({.byte = case_sensitive ? item.byte : Upper(item.byte)});
    case CodeKind::kLineEnd:
      return add({.byte = '\r'}) && add({.byte = '\n'});
    case CodeKind::kWildcard:
      if (item.unrestricted) return add({.kind = ElementKind::kAnyGap});
      return add({.kind = ElementKind::kSetRun, .set = item.set});
    case CodeKind::kRepetition:
      return true;  // a repetition inside a group stands for nothing
  }
  return true;
}

}  // namespace

bool SearchCaseSensitive() { return case_sensitive_switch.load(); }
void SetSearchCaseSensitive(bool on) { case_sensitive_switch.store(on); }

PatternCode CompilePattern(std::string_view argument, PatternMode mode, bool case_sensitive) {
  return BuildCode(ReplaceKeyNames(ReplaceEscapes(argument)), mode, case_sensitive);
}

Pattern ExpandPattern(const PatternCode& code, bool case_sensitive) {
  Pattern out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const CodeItem& item = code[i];
    if (item.kind != CodeKind::kRepetition) {
      if (!Emit(item, case_sensitive, out)) break;
      continue;
    }
    const std::size_t first = i + 1;
    const std::size_t last = std::min(code.size(), first + item.length);
    const unsigned times = first < last && code[first].kind == CodeKind::kWildcard ? 1 : item.count;
    bool room = true;
    for (unsigned t = 0; t < times && room; ++t)
      for (std::size_t g = first; g < last && room; ++g) room = Emit(code[g], case_sensitive, out);
    if (!room) break;
    i = last - 1;
  }
  return out;
}

Pattern CompileSearchPattern(std::string_view argument) {
  const bool case_sensitive = SearchCaseSensitive();
  return ExpandPattern(CompilePattern(argument, PatternMode::kSearch, case_sensitive),
                       case_sensitive);
}

bool IsEmptyPattern(const Pattern& pattern) {
  return std::all_of(pattern.elements.begin(), pattern.elements.end(),
                     [](const PatternElement& e) { return e.kind == ElementKind::kAnyGap; });
}

std::string ExpandReplacement(std::string_view argument) {
  const Pattern pattern =
      ExpandPattern(CompilePattern(argument, PatternMode::kReplacement, true), true);
  std::string bytes;
  bytes.reserve(pattern.elements.size());
  for (const PatternElement& element : pattern.elements)
    if (element.kind == ElementKind::kByte) bytes += static_cast<char>(element.byte);
  return bytes;
}

}  // namespace search

namespace frame {

void ResetSearchCase() { search::SetSearchCaseSensitive(true); }

}  // namespace frame
