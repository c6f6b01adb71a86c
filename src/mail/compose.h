#pragma once
// The pieces of a message's wire text: addresses, recipient lists, the
// encodings, the Date, the boundary, content types and header lines. Plain
// functions over text; the session writes what they make.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace mail {

// The text between the first "<" and the first ">" after it, else the text.
std::string ExtractAddress(std::string_view text);

// The envelope recipients of a list: several when a "," follows an "@" that
// is followed by a "." (each then trimmed of blanks, empty ones dropped),
// else the whole list as it is.
std::vector<std::string> SplitRecipients(std::string_view list);

// Backslash, r, backslash, n becomes CR LF; nothing else is an escape.
std::string ExpandLineEscapes(std::string_view text);

// Quoted-printable with the SMTP dot rule: a "." at the start of an output
// line is doubled. A bare LF is written as CR LF and a bare CR as "=0D", so
// the wire never carries a lone line-end byte; CR LF stays as it is.
std::string QuotedPrintableEncode(std::string_view text);

// Standard base64 on one line.
std::string Base64(std::string_view data);
void AppendBase64(std::string_view data, std::string& out);

// Bytes taken at a time from an attachment: whole 76-character lines.
inline constexpr std::size_t kBase64LineBytes = 57;

// Appends base64 in lines of 76 characters, each ended by CR LF. A piece that
// is not the last must be whole lines (a multiple of kBase64LineBytes). The
// last piece's short line ends in CR LF only when its last group is padded.
void AppendBase64Lines(std::string_view data, bool last_piece, std::string& out);

// "Mon, 5 Mar 2001 05:03:09 +0100" for the local time and its zone offset.
std::string FormatMailDate(const platform::SYSTEMTIME& local, int zone_minutes);

// The multipart boundary of a UTC time.
std::string MakeBoundary(const platform::SYSTEMTIME& utc);

// The content type of an attachment by its display name.
std::string ContentTypeFor(std::string_view display_name);

// A display name fit for a quoted header parameter: '"' and '\' escaped,
// control characters as "_".
std::string QuoteDisplayName(std::string_view name);

// Header lines longer than this are folded.
inline constexpr std::size_t kHeaderLineLimit = 998;

// The line (without its CR LF) folded at blanks so that no piece is longer
// than kHeaderLineLimit; false when it cannot be.
bool FoldHeaderLine(std::string_view line, std::string& folded);

// True when the text holds CR, LF or NUL.
bool HasLineBreakOrNul(std::string_view text);

// An envelope address fit for "<...>": no "<" or ">" and no line break.
bool IsCleanEnvelopeAddress(std::string_view address);

// "utf-8" when the body is valid UTF-8 and not all ASCII, else "iso-8859-1".
std::string_view BodyCharset(std::string_view body);

}  // namespace mail
