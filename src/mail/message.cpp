/*
 * Prepares a mail message from its arguments and later writes its content to a link.
 * PrepareMessage must succeed first: it checks the arguments, builds the fixed headers and encodes
 * the body, all without a connection. WriteMessageContent then adds the date and the part
 * structure, gathering everything in a ContentOut that it flushes at the end. Attachments are
 * opened and read only while the content is being written, so a failure there comes in the middle
 * of a message and is told apart from a link failure by the ContentResult.
 */
#include "mail/message.h"

#include "files/names.h"
#include "mail/compose.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace mail {
namespace {

// Attachment bytes read and encoded at a time: whole base64 lines.
constexpr std::size_t kAttachmentBlock = kBase64LineBytes * 1024;
constexpr std::string_view kMailer = "X-Mailer: KORVAN Version 6.0\r\n";

// An open regular file and the size it had when opened.
struct OpenedFile {
  platform::HANDLE handle = platform::INVALID_HANDLE_VALUE;
  std::uint64_t size = 0;
  OpenedFile() = default;
  // A copy would close the same handle a second time.
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() {
    if (handle != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(handle);
  }
};

// Only a regular file: a FIFO or a device could block the read for ever.
bool OpenRegularFile(const std::string& name, OpenedFile& file) {
  file.handle = platform::CreateFile(name, platform::GENERIC_READ,
                                     platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                     platform::OPEN_EXISTING);
  // The type can be asked only of an open handle. When a check fails the handle stays in `file`,
  // whose destructor closes it.
  return file.handle != platform::INVALID_HANDLE_VALUE &&
         platform::GetFileType(file.handle) == platform::FILE_TYPE_DISK &&
         platform::GetFileSizeEx(file.handle, &file.size);
}

// Reads up to `size` bytes, fewer only at the end of the file; false on an error.
bool ReadFull(platform::HANDLE file, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    std::uint32_t n = 0;
    if (!platform::ReadFile(file, buffer + got, static_cast<std::uint32_t>(size - got), &n)) return false;
    // The end of the file also returns true, so callers must compare `got` with the size they
    // asked for.
    if (n == 0) return true;
    got += n;
  }
  return true;
}

bool ReadWholeBody(const std::string& name, std::string& body) {
  OpenedFile file;
  if (!OpenRegularFile(name, file)) return false;
  body.resize(static_cast<std::size_t>(file.size));
  std::size_t got = 0;
  // An empty file counts as read, with an empty body; a file that became shorter since it was
  // opened does not.
  return ReadFull(file.handle, body.data(), body.size(), got) && got == body.size();
}

void AddHeader(std::string& head, std::string_view name, std::string_view value, bool& folded) {
  std::string line(name);
  line += value;
  std::string out;
  // Once one header has failed, `folded` stays false and later lines are added empty, so the head
  // is usable only if `folded` is still true after the last header.
  folded = folded && FoldHeaderLine(line, out);
  head += out;
  head += "\r\n";
}

// The content buffer: bytes go to the link in writes of kContentWriteSize.
class ContentOut {
 public:
  explicit ContentOut(SmtpLink& link) : link_(link) { buffer_.reserve(2 * kContentWriteSize); }
  void Append(std::string_view bytes) { buffer_ += bytes; }
  std::string& buffer() { return buffer_; }
  // Below the limit nothing is sent and the result is true. Past it the whole buffer goes out, so
  // one write can be larger than kContentWriteSize.
  bool FlushWhenFull() { return buffer_.size() < kContentWriteSize || Flush(); }
  bool Flush() {
    const bool sent = link_.Send(buffer_);
    // Cleared even when the send failed, so the bytes cannot be sent again; the caller has to give
    // up the content.
    buffer_.clear();
    return sent;
  }

 private:
  SmtpLink& link_;
  std::string buffer_;
};

// Leaves the header block open: a single-part message still adds its mailer line, and the caller
// writes the blank line that ends the headers.
void AppendTextPartHeaders(std::string_view charset, ContentOut& out) {
  out.Append("Content-Type: text/plain;\r\n\tcharset=\"");
  out.Append(charset);
  out.Append("\"\r\nContent-Transfer-Encoding: quoted-printable\r\n");
}

void AppendHeaderBlock(const MailMessage& message, const std::string& boundary, ContentOut& out) {
  int zone = 0;
  // The time is read on each call, so content written again for another recipient gets a new date.
  const platform::SYSTEMTIME now = platform::GetLocalTime(zone);
  out.Append(message.head);
  out.Append("Date: " + FormatMailDate(now, zone) + "\r\n");
  if (!boundary.empty())
    out.Append("Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n");
  else
    AppendTextPartHeaders(message.charset, out);
  out.Append(kMailer);
  out.Append("\r\n");
}

void AppendPartHeaders(const std::string& boundary, const std::string& name, ContentOut& out) {
  const std::string display = QuoteDisplayName(files::ResolveFileName(name, files::ResolveMode::kFilePart));
  out.Append("--" + boundary + "\r\n");
  out.Append("Content-Type: " + ContentTypeFor(display) + ";\r\n");
  out.Append("\tname=\"" + display + "\"\r\n");
  out.Append("Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n");
  out.Append("\tfilename=\"" + display + "\"\r\n\r\n");
}

// One attachment part; a file that cannot be opened is left out. A read
// that fails after the part has begun damages the message.
ContentResult SendAttachment(const std::string& boundary, const std::string& name, ContentOut& out,
                             std::string& block) {
  OpenedFile file;
  // Nothing has been added to `out` yet, so a skipped file leaves no empty part behind, and
  // kWritten lets the loop go on.
  if (!OpenRegularFile(name, file)) return ContentResult::kWritten;
  AppendPartHeaders(boundary, name, out);
  // The size at opening fixes how much is sent. Bytes added to the file later are ignored, and a
  // file that shrank ends in kSourceFailed.
  std::uint64_t left = file.size;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kAttachmentBlock));
    std::size_t got = 0;
    if (!ReadFull(file.handle, block.data(), want, got) || got != want)
      return ContentResult::kSourceFailed;
    left -= want;
    // `left` is already reduced, so only the final block is the last piece. The blocks before it
    // are kAttachmentBlock long, a multiple of 57, as AppendBase64Lines requires.
    AppendBase64Lines(std::string_view(block.data(), want), left == 0, out.buffer());
    // A full block of 58368 bytes becomes 1024 lines of 78 bytes, 79872 in all, which is past the
    // limit and so is written at once.
    if (!out.FlushWhenFull()) return ContentResult::kLinkFailed;
  }
  // Ends a last base64 line that was left open, or adds a blank line, so the next boundary starts
  // a line either way.
  out.Append("\r\n");
  return ContentResult::kWritten;
}

ContentResult SendAttachments(const MailMessage& message, const std::string& boundary,
                              ContentOut& out) {
  std::string block(kAttachmentBlock, '\0');
  for (const std::string& name : message.attachments) {
    const ContentResult result = SendAttachment(boundary, name, out, block);
    if (result != ContentResult::kWritten) return result;
  }
  // The trailing "--" marks the closing boundary, and its CR LF lets the final "." stand on a line
  // of its own.
  out.Append("--" + boundary + "--\r\n\r\n");
  return ContentResult::kWritten;
}

}  // namespace

std::string EnvelopeAddress(std::string_view recipient) {
  std::string address = ExtractAddress(recipient);
  return IsCleanEnvelopeAddress(address) ? address : std::string();
}

MessageFault PrepareMessage(const MailArguments& arguments, MailMessage& message) {
  // A line break in one of these would add header lines of its own or cut a command in two, so
  // they are checked before anything is built from them.
  for (const std::string* text : {&arguments.recipients, &arguments.to, &arguments.from,
                                  &arguments.reply_to, &arguments.sender, &arguments.subject})
    if (HasLineBreakOrNul(*text)) return MessageFault::kInjection;
  message.recipients = SplitRecipients(arguments.recipients);
  // EnvelopeAddress is empty both for a refused address and for an empty one, so the second test
  // tells them apart. "a<b" is a fault; an empty recipient is not.
  for (const std::string& recipient : message.recipients)
    if (EnvelopeAddress(recipient).empty() && !ExtractAddress(recipient).empty())
      return MessageFault::kInjection;
  message.sender = ExtractAddress(arguments.sender);
  // An empty sender passes this check.
  if (!IsCleanEnvelopeAddress(message.sender)) return MessageFault::kInjection;
  bool folded = true;
  message.head.clear();
  AddHeader(message.head, "From: ", arguments.from, folded);
  if (!arguments.to.empty()) AddHeader(message.head, "To: ", arguments.to, folded);
  if (!arguments.reply_to.empty()) AddHeader(message.head, "Reply-To: ", arguments.reply_to, folded);
  AddHeader(message.head, "Subject: ", arguments.subject, folded);
  message.head += "Mime-Version: 1.0\r\n";
  if (!folded) return MessageFault::kUnfoldable;
  std::string body;
  // When the argument does not name a file that can be read whole, the argument itself is the
  // body, and only then are its line escapes expanded.
  if (!ReadWholeBody(arguments.body, body)) body = ExpandLineEscapes(arguments.body);
  message.charset = BodyCharset(body);
  // Added before the encoding, so the encoded body always ends in CR LF and the boundary or "."
  // after it starts a line. A space at the end of the body is then encoded as well.
  body += "\r\n";
  message.body = QuotedPrintableEncode(body);
  message.attachments = arguments.attachments;
  return MessageFault::kNone;
}

ContentResult WriteMessageContent(const MailMessage& message, SmtpLink& link) {
  ContentOut out(link);
  // An empty boundary stands for a message of a single part in all the tests below.
  const std::string boundary =
      message.attachments.empty() ? std::string() : MakeBoundary(platform::GetSystemTime());
  AppendHeaderBlock(message, boundary, out);
  if (!boundary.empty()) {
    out.Append("--" + boundary + "\r\n");
    AppendTextPartHeaders(message.charset, out);
    out.Append("\r\n");
  }
  out.Append(message.body);
  if (!boundary.empty()) {
    const ContentResult result = SendAttachments(message, boundary, out);
    // Returns without a flush, so neither the bytes still in the buffer nor the final "." reach
    // the link.
    if (result != ContentResult::kWritten) return result;
  }
  out.Append(".\r\n");
  return out.Flush() ? ContentResult::kWritten : ContentResult::kLinkFailed;
}

}  // namespace mail
