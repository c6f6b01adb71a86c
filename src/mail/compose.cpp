/*
 * Turns addresses, lists, bodies, times and file names into the text of a mail message, and checks
 * such text. No function keeps anything between calls. QuotedPrintableEncode feeds its input byte
 * by byte through a QuotedLine, whose length and line-start flag decide soft breaks and dot
 * doubling, while the base64 functions all end in AppendBase64Groups. A recipient list is cut by
 * SplitRecipients, and ExtractAddress then takes the bare address out of an entry.
 */
#include "mail/compose.h"

#include <array>
#include <cstdio>

#include "platform/text.h"

namespace mail {
namespace {

constexpr std::string_view kSoftBreak = "=\r\n";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Quoted-printable output lines break when they reach this length.
constexpr int kQuotedLineBreak = 73;

// The position past the next list comma at or after `from` (a "," after an
// "@" followed by a "."), or npos.
std::size_t NextListComma(std::string_view list, std::size_t from) {
  const std::size_t at = list.find('@', from);
  if (at == std::string_view::npos) return at;
  const std::size_t dot = list.find('.', at);
  if (dot == std::string_view::npos) return dot;
  return list.find(',', dot);
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // A non-blank was found above, so find_last_not_of cannot return npos here.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The quoted-printable writer's state: the output line's length and whether
// the output stands at the start of a line.
struct QuotedLine {
  std::string out;
  int length = 0;
  bool at_start = true;

  void SoftBreak() {
    out += kSoftBreak;
    length = 0;
    at_start = true;
  }
  void Encoded(unsigned char c) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    at_start = false;
    // An escape is not split across lines. At length 71 or 72 three more characters would pass 73,
    // so the break comes first; at 70 the escape fills the line to 73 and the break follows it.
    if (length > 70) SoftBreak();
    out += '=';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    length += 3;
    if (length == kQuotedLineBreak) SoftBreak();
  }
  void LineEnd() {
    out += "\r\n";
    length = 0;
    at_start = true;
  }
  void Plain(char c, bool last) {
    out += c;
    // The added dot is not counted in length, so a full line can hold 74 characters before the "="
    // of its soft break.
    if (at_start && c == '.') out += '.';
    at_start = false;
    // The encoder passes on only the CR of a CR LF. Counting it at length 72 would reach 73 and
    // put a soft break between the CR and its LF.
    if (c == '\r') {
      length = 0;
      return;
    }
    if (++length == kQuotedLineBreak && !last) SoftBreak();
  }
};

bool NeedsEncoding(unsigned char c, char next, bool last) {
  if (c == '=' || c >= 127) return true;
  if (c < 32) return c != '\t' && c != '\n' && c != '\r';
  // A space before a line end is encoded because trailing blanks can be lost on the way.
  return c == ' ' && (last || next == '\r' || next == '\n');
}

char Base64Digit(std::uint32_t bits) { return kBase64Alphabet[bits & 0x3F]; }

// Encodes whole groups of three from `data` and a padded last group.
void AppendBase64Groups(std::string_view data, std::string& out) {
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Without the casts, bytes from 0x80 up would sign-extend over their neighbours where char is
    // signed. "Man" gives 0x4D616E, which is cut into "TWFu".
    const std::uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                            static_cast<unsigned char>(data[i + 1]) << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    const char group[4] = {Base64Digit(v >> 18), Base64Digit(v >> 12), Base64Digit(v >> 6),
                           Base64Digit(v)};
    out.append(group, 4);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return;
  // The missing bytes count as zero bits: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  std::uint32_t v = static_cast<unsigned char>(data[i]) << 16;
  if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
  out += Base64Digit(v >> 18);
  out += Base64Digit(v >> 12);
  out += rest == 2 ? Base64Digit(v >> 6) : '=';
  out += '=';
}

int Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Zero covers continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5 and up, which would
  // pass U+10FFFF.
  return 0;
}

bool IsValidUtf8(std::string_view text, bool& all_ascii) {
  all_ascii = true;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    all_ascii = false;
    const int length = Utf8SequenceLength(lead);
    // This check must come before the reads of the following bytes, since a sequence may be cut
    // off by the end of the text.
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    // The second byte rules out overlong forms after 0xE0 and 0xF0, surrogates after 0xED and
    // values past U+10FFFF after 0xF4.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
      return false;
    for (int k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace

std::string ExtractAddress(std::string_view text) {
  const std::size_t open = text.find('<');
  if (open != std::string_view::npos) {
    const std::size_t close = text.find('>', open + 1);
    if (close != std::string_view::npos) return std::string(text.substr(open + 1, close - open - 1));
  }
  // A "<" with no ">" after it also ends here and stays in the result, so IsCleanEnvelopeAddress
  // then refuses it.
  return std::string(text);
}

std::vector<std::string> SplitRecipients(std::string_view list) {
  // An empty list therefore yields one empty recipient, not an empty vector.
  if (NextListComma(list, 0) == std::string_view::npos) return {std::string(list)};
  std::vector<std::string> recipients;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = NextListComma(list, from);
    const std::string_view one =
        TrimBlanks(list.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (!one.empty()) recipients.emplace_back(one);
    if (comma == std::string_view::npos) return recipients;
    from = comma + 1;
  }
}

std::string ExpandLineEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 4) == "\\r\\n") {
      out += "\r\n";
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string QuotedPrintableEncode(std::string_view text) {
  QuotedLine line;
  line.out.reserve(text.size() + text.size() / 16 + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool last = i + 1 == text.size();
    const char next = last ? '\0' : text[i + 1];
    if (c == '\n') {
      // The CR was already written by Plain, so only the LF is missing; LineEnd would write a
      // second CR.
      if (i > 0 && text[i - 1] == '\r') {
        line.out += '\n';
        line.length = 0;
        line.at_start = true;
      } else {
        line.LineEnd();
      }
    } else if (c == '\r' && next != '\n') {
      line.Encoded(c);
    } else if (NeedsEncoding(c, next, last)) {
      line.Encoded(c);
    } else {
      line.Plain(static_cast<char>(c), last);
    }
  }
  // A member of a local is not moved implicitly, so without std::move the whole text would be
  // copied.
  return std::move(line.out);
}

void AppendBase64(std::string_view data, std::string& out) { AppendBase64Groups(data, out); }

std::string Base64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  AppendBase64Groups(data, out);
  return out;
}

void AppendBase64Lines(std::string_view data, bool last_piece, std::string& out) {
  std::size_t i = 0;
  for (; i + kBase64LineBytes <= data.size(); i += kBase64LineBytes) {
    AppendBase64Groups(data.substr(i, kBase64LineBytes), out);
    out += "\r\n";
  }
  // Bytes past the last whole line are encoded only for the last piece, which is why earlier
  // pieces must be whole lines.
  if (!last_piece || i == data.size()) return;
  const std::string_view rest = data.substr(i);
  AppendBase64Groups(rest, out);
  // Three bytes left over give four characters and no CR LF, so the caller has to end that line;
  // one or two give a padded group and its CR LF.
  if (rest.size() % 3 != 0) out += "\r\n";
}

std::string FormatMailDate(const platform::SYSTEMTIME& local, int zone_minutes) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The sign is printed apart from the digits, so -90 minutes must become 90 here to give "-0130".
  const int zone = zone_minutes < 0 ? -zone_minutes : zone_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02d%02d",
                kDays[local.wDayOfWeek % 7], local.wDay, kMonths[(local.wMonth + 11) % 12],
                local.wYear, local.wHour, local.wMinute, local.wSecond,
                zone_minutes < 0 ? '-' : '+', zone / 60, zone % 60);
  return text;
}

std::string MakeBoundary(const platform::SYSTEMTIME& utc) {
  char text[96];
  // The "=_" in the text cannot occur in quoted-printable, where "=" precedes hex digits or a line
  // end, nor in base64, which has no "_". No encoded line can therefore pass for the boundary.
  std::snprintf(text, sizeof text, "=====================_1%d%d%d%d%d%d%d%d==_", utc.wYear,
                utc.wMonth, utc.wDayOfWeek, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                utc.wMilliseconds);
  return text;
}

std::string ContentTypeFor(std::string_view display_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
      {".EML", "message/rfc822"},
      {".JPG", "image/jpeg"},
      {".JPEG", "image/jpeg"},
      {".GIF", "image/gif"},
      {".BMP", "image/bmp"},
      {".TXT", "text/plain"},
      {".ICO", "image/x-icon"},
      {".HTM", "text/html"},
  }};
  const std::string upper = platform::AsciiUpper(display_name);
  // The text may stand anywhere in the name, so ".HTM" also covers ".html"; the first match in
  // table order decides.
  for (const auto& [text, type] : kTypes)
    if (upper.find(text) != std::string::npos) return std::string(type);
  return "application/octet-stream";
}

std::string QuoteDisplayName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (const char c : name) {
    // As a signed char, a byte from 0x80 up would compare below 32 and turn into "_"; unsigned, it
    // is kept.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += u < 32 || u == 127 ? '_' : c;
    }
  }
  return out;
}

bool FoldHeaderLine(std::string_view line, std::string& folded) {
  folded.clear();
  std::size_t start = 0;
  while (line.size() - start > kHeaderLineLimit) {
    // The limit + 1 lets the blank itself stand just past a piece of exactly 998 characters.
    const std::size_t blank = line.substr(0, start + kHeaderLineLimit + 1).find_last_of(" \t");
    // A blank at `start` is the one that opened this piece; folding there again would make no
    // progress.
    if (blank == std::string_view::npos || blank <= start) return false;
    folded.append(line.substr(start, blank - start));
    folded += "\r\n";
    // The blank is kept as the first character of the next line, which marks it as a continuation.
    // A 1500-character line whose last usable blank is at 990 becomes pieces of 990 and 510.
    start = blank;
  }
  folded.append(line.substr(start));
  return true;
}

bool HasLineBreakOrNul(std::string_view text) {
  // The length 3 is explicit because a plain C string would end at the NUL and leave it out of the
  // search.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsCleanEnvelopeAddress(std::string_view address) {
  return !HasLineBreakOrNul(address) && address.find_first_of("<>") == std::string_view::npos;
}

std::string_view BodyCharset(std::string_view body) {
  bool all_ascii = true;
  // The bytes C3 A9 give "utf-8"; a lone E9 is a cut-off sequence and gives "iso-8859-1".
  return IsValidUtf8(body, all_ascii) && !all_ascii ? "utf-8" : "iso-8859-1";
}

}  // namespace mail
