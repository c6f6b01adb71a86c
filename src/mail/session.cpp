/*
 * Speaks the client side of an SMTP conversation over a link that the caller supplies. Opening
 * runs the greeting, the introduction, TLS and authentication in that order; each transaction
 * after it offers one message to one recipient, and quitting comes last. Whatever is sent as a
 * command waits for the server's whole reply, and the last line of that reply is kept so that the
 * caller can report a refusal. Received bytes pass through a buffer that may hold more than one
 * reply, so it must be empty before a STARTTLS handshake.
 */
#include "mail/session.h"

#include <algorithm>

#include "mail/compose.h"
#include "platform/text.h"

namespace mail {
namespace {

// A line without three leading digits gives 0, which equals none of the codes the session looks
// for. "250 OK" gives 2 * 100 + 5 * 10 + 0 = 250.
int ReplyCode(std::string_view line) {
  if (line.size() < 3 || !std::all_of(line.begin(), line.begin() + 3, [](char c) {
        return c >= '0' && c <= '9';
      }))
    return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool IsContinued(std::string_view line) { return line.size() > 3 && line[3] == '-'; }

// Drops the code and its separator, then upper-cases the rest so that later comparisons can ignore
// case: "250-Auth Plain" becomes "AUTH PLAIN".
std::string Capability(std::string_view line) {
  return platform::AsciiUpper(line.size() > 4 ? line.substr(4) : std::string_view());
}

// The keyword must be the whole entry or end at a blank, so "STARTTLSX" does not count as
// "STARTTLS".
bool Offers(const std::vector<std::string>& capabilities, std::string_view keyword) {
  return std::any_of(capabilities.begin(), capabilities.end(), [&](const std::string& c) {
    return c == keyword || c.starts_with(std::string(keyword) + " ");
  });
}

// Both prefixes have five characters, hence the one substr. The added blanks let PLAIN match as a
// whole word at either end: "AUTH LOGIN PLAIN" is searched as " LOGIN PLAIN ".
bool OffersAuthPlain(const std::vector<std::string>& capabilities) {
  for (const std::string& c : capabilities) {
    if (!c.starts_with("AUTH ") && !c.starts_with("AUTH=")) continue;
    const std::string padded = " " + c.substr(5) + " ";
    if (padded.find(" PLAIN ") != std::string::npos) return true;
  }
  return false;
}

// A reply that refuses the AUTH command itself, not the credentials.
bool RefusesCommand(int code) { return code == 500 || code == 501 || code == 502 || code == 504; }

}  // namespace

bool ReplyReader::ReadLine(std::string& line) {
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t end = pending_.find('\n', scanned);
    if (end != std::string::npos) {
      const std::size_t length = end > 0 && pending_[end - 1] == '\r' ? end - 1 : end;
      if (length > kReplyLineLimit) return false;
      line.assign(pending_, 0, length);
      pending_.erase(0, end + 1);
      return true;
    }
    if (pending_.size() > kReplyLineLimit) return false;
    // No line end was found in these bytes, so the next search starts at the newly received ones.
    scanned = pending_.size();
    if (!link_.Receive(pending_)) return false;
  }
}

bool ReplyReader::Read(SmtpReply& reply) {
  reply.lines.clear();
  std::string line;
  do {
    if (!ReadLine(line)) return false;
    reply.lines.push_back(line);
  } while (IsContinued(line));
  // The code comes from the last line, the first one without "-" after its code.
  reply.code = ReplyCode(line);
  return true;
}

bool SmtpSession::Await(SmtpReply& reply) {
  if (!reader_.Read(reply)) return false;
  // A successful Read leaves at least one line, which last() relies on.
  last_reply_ = reply.last();
  return true;
}

bool SmtpSession::Command(std::string_view line, SmtpReply& reply) {
  std::string text(line);
  text += "\r\n";
  return link_.Send(text) && Await(reply);
}

// EHLO, so that STARTTLS and AUTH can be seen; HELO after a refused EHLO.
// Without TLS, by request, the introduction is the older one: EHLO only
// when authentication follows.
bool SmtpSession::Introduce() {
  SmtpReply reply;
  // Forgets what was offered before TLS. After a HELO the list stays empty, so neither STARTTLS
  // nor AUTH PLAIN counts as offered.
  capabilities_.clear();
  const bool extended = setup_.tls != TlsMode::kNone || !setup_.user.empty();
  if (extended) {
    if (!Command("EHLO " + setup_.domain, reply)) return false;
    if (reply.code == 250) {
      for (std::size_t i = 1; i < reply.lines.size(); ++i)
        capabilities_.push_back(Capability(reply.lines[i]));
      return true;
    }
  }
  return Command("HELO " + setup_.domain, reply) && reply.code == 250;
}

// After the server's "220" nothing may have arrived yet: bytes already
// there were sent before the handshake, in clear, and would be read as if
// they came through TLS.
bool SmtpSession::SecureWithStartTls() {
  SmtpReply reply;
  if (!Command("STARTTLS", reply)) return false;
  // A refused STARTTLS ends the session only where TLS is required; in automatic mode it goes on
  // in clear.
  if (reply.code != 220) return setup_.tls != TlsMode::kStartTls;
  if (reader_.HasUnreadBytes() || link_.InputWaiting() || !link_.StartTls()) {
    silenced_ = true;
    return false;
  }
  // The server is introduced to again because the capabilities read before the handshake came in
  // clear and may differ under TLS.
  return Introduce();
}

bool SmtpSession::Open() {
  SmtpReply reply;
  // Implicit TLS shakes hands before the greeting is read, since the greeting already travels
  // encrypted.
  if (setup_.tls == TlsMode::kImplicit && !link_.StartTls()) {
    silenced_ = true;
    return false;
  }
  if (!Await(reply) || reply.code != 220 || !Introduce()) return false;
  if (!link_.IsTls() && (setup_.tls == TlsMode::kStartTls || setup_.tls == TlsMode::kAuto)) {
    const bool offered = Offers(capabilities_, "STARTTLS");
    if (setup_.tls == TlsMode::kStartTls && !offered) return false;
    if (offered && !SecureWithStartTls()) return false;
  }
  return Authenticate();
}

// Credentials go only over TLS unless plain authentication was allowed.
bool SmtpSession::Authenticate() {
  if (setup_.user.empty()) return true;
  if (!link_.IsTls() && !setup_.plain_auth) return false;
  bool refused = false;
  const bool done = OffersAuthPlain(capabilities_) ? AuthenticatePlain(refused)
                                                   : AuthenticateLogin(refused);
  // A server that refuses the command itself leaves the session usable without authentication.
  // Rejected credentials, such as a 535 reply, or a broken link end it.
  return done || refused;
}

bool SmtpSession::AuthenticatePlain(bool& refused) {
  SecretText credentials;
  credentials.Reserve(setup_.user.size() + setup_.password.view().size() + 2);
  credentials.raw() += '\0';
  credentials.raw() += setup_.user;
  credentials.raw() += '\0';
  credentials.raw() += setup_.password.view();
  SecretText line;
  // Base64 makes 4 characters of each 3 bytes. The extra 32 cover a last partial group (4), "AUTH
  // PLAIN " (11) and the line end (2).
  line.Reserve(credentials.view().size() / 3 * 4 + 32);
  line.raw() = "AUTH PLAIN ";
  AppendBase64(credentials.view(), line.raw());
  line.raw() += "\r\n";
  SmtpReply reply;
  if (!link_.Send(line.view()) || !Await(reply)) return false;
  refused = RefusesCommand(reply.code);
  return reply.code == 235;
}

bool SmtpSession::AuthenticateLogin(bool& refused) {
  SmtpReply reply;
  if (!Command("AUTH LOGIN", reply)) return false;
  // No credentials have been sent at this point, so every code but 334 counts as a refusal of the
  // command.
  if (reply.code != 334) {
    refused = true;
    return false;
  }
  if (!Command(Base64(setup_.user), reply) || reply.code != 334) return false;
  SecretText line;
  line.Reserve(setup_.password.view().size() / 3 * 4 + 16);
  AppendBase64(setup_.password.view(), line.raw());
  line.raw() += "\r\n";
  return link_.Send(line.view()) && Await(reply) && reply.code == 235;
}

Outcome SmtpSession::Reject() {
  // RSET overwrites last_reply_ through Await, so the line that explains the rejection is saved
  // and put back. Any reply to RSET, whatever its code, shows that the connection still works.
  const std::string rejected_by = last_reply_;
  SmtpReply reply;
  const bool alive = Command("RSET", reply);
  last_reply_ = rejected_by;
  return alive ? Outcome::kRejected : Outcome::kEnded;
}

Outcome SmtpSession::Transact(std::string_view sender, std::string_view recipient,
                              const ContentWriter& content) {
  SmtpReply reply;
  if (!Command("MAIL FROM:<" + std::string(sender) + ">", reply)) return Outcome::kEnded;
  if (reply.code != 250) return Reject();
  if (!Command("RCPT TO:<" + std::string(recipient) + ">", reply)) return Outcome::kEnded;
  if (reply.code != 250 && reply.code != 251) return Reject();
  if (!Command("DATA", reply)) return Outcome::kEnded;
  if (reply.code != 354) return Reject();
  // After a source failure the server is still waiting for the rest of the content and would take
  // RSET as message text, so no command follows.
  switch (content(link_)) {
    case ContentResult::kWritten: break;
    case ContentResult::kLinkFailed: return Outcome::kEnded;
    case ContentResult::kSourceFailed: return Outcome::kDamaged;
  }
  if (!Await(reply)) return Outcome::kEnded;
  return reply.code == 250 ? Outcome::kAccepted : Reject();
}

void SmtpSession::Quit() {
  // After a failed handshake the state of the stream is unknown, so not even QUIT is sent.
  if (silenced_) return;
  link_.LimitWaits(kQuitWaitMs);
  SmtpReply reply;
  Command("QUIT", reply);
}

}  // namespace mail
