#pragma once
// One message of sendemail: its record, checked and prepared before any
// connection, and its content as the wire carries it after DATA.
#include <string>
#include <vector>

#include "mail/session.h"

namespace mail {

struct MailArguments {
  std::string recipients, to, from, reply_to, sender, subject, body;
  std::vector<std::string> attachments;  // file names as given
};

struct MailMessage {
  std::vector<std::string> recipients;  // as listed, each with its display name
  std::string sender;                   // the envelope address
  std::string head;                     // From to Mime-Version, folded, CR LF ended
  std::string body;                     // quoted-printable
  std::string_view charset;
  std::vector<std::string> attachments;  // resolved names
};

// The reason a message cannot be sent at all.
enum class MessageFault { kNone, kInjection, kUnfoldable };

// Checks the arguments and prepares the message: the body read from the
// file it names (a regular file, read whole) or taken as text.
MessageFault PrepareMessage(const MailArguments& arguments, MailMessage& message);

// The envelope address of a listed recipient, empty when it is not clean.
std::string EnvelopeAddress(std::string_view recipient);

// Bytes gathered before a write to the connection.
inline constexpr std::size_t kContentWriteSize = 64 * 1024;

// Writes the header block, the body, the attachments in base64 (read in
// blocks) and the final "." in the content's last write.
ContentResult WriteMessageContent(const MailMessage& message, SmtpLink& link);

}  // namespace mail
