#pragma once
// The SMTP session: the greeting, EHLO (HELO after a refused one), STARTTLS,
// AUTH, one transaction per recipient and QUIT, each step acting on the
// server's whole reply. Every wait is bounded: the link's waits end in the
// timeout question, and a reply line longer than kReplyLineLimit ends the
// session.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/secret.h"
#include "mail/settings.h"

namespace mail {

inline constexpr std::size_t kReplyLineLimit = 64 * 1024;

// The connection the session speaks over. False from any of them ends the
// session: the connection broke, or a wait ran out and was not prolonged.
class SmtpLink {
 public:
  virtual ~SmtpLink() = default;
  virtual bool Send(std::string_view bytes) = 0;
  // Appends what arrives, at least one byte.
  virtual bool Receive(std::string& into) = 0;
  virtual bool StartTls() = 0;
  virtual bool InputWaiting() = 0;
  virtual bool IsTls() const = 0;
  // From now on a wait gives up after `ms`, without asking.
  virtual void LimitWaits(int ms) = 0;
};

// How long the QUIT reply is waited for.
inline constexpr int kQuitWaitMs = 5000;

struct SmtpReply {
  int code = 0;                    // 0 when the last line has no code
  std::vector<std::string> lines;  // without their line ends
  const std::string& last() const { return lines.back(); }
};

// Reads one reply, all its lines ("250-..." up to "250 ..."). False when the
// link ends or a line grows past kReplyLineLimit.
class ReplyReader {
 public:
  explicit ReplyReader(SmtpLink& link) : link_(link) {}
  bool Read(SmtpReply& reply);
  // Bytes received past the last reply read.
  bool HasUnreadBytes() const { return !pending_.empty(); }

 private:
  bool ReadLine(std::string& line);
  SmtpLink& link_;
  std::string pending_;
};

enum class Outcome {
  kAccepted,
  kRejected,  // this recipient's transaction failed; the session goes on
  kDamaged,   // the content could not be read whole: the connection must close
  kEnded,     // the session is over
};

enum class ContentResult { kWritten, kLinkFailed, kSourceFailed };

// Writes the message content after "354", the final "." included.
using ContentWriter = std::function<ContentResult(SmtpLink&)>;

struct SessionSetup {
  std::string domain;
  std::string user;
  SecretText password;
  TlsMode tls = TlsMode::kAuto;  // after EffectiveTlsMode
  bool plain_auth = false;
};

class SmtpSession {
 public:
  SmtpSession(SmtpLink& link, const SessionSetup& setup) : link_(link), reader_(link), setup_(setup) {}
  // The greeting, the introduction, TLS and authentication. False: the
  // session is over (what the server said last is in last_reply()).
  bool Open();
  Outcome Transact(std::string_view sender, std::string_view recipient, const ContentWriter& content);
  void Quit();
  // The server's last reply line, or empty.
  const std::string& last_reply() const { return last_reply_; }
  // True when nothing more may be sent (a failed TLS handshake, an injection).
  bool silenced() const { return silenced_; }

 private:
  bool Command(std::string_view line, SmtpReply& reply);
  bool Await(SmtpReply& reply);
  bool Introduce();
  bool SecureWithStartTls();
  bool Authenticate();
  bool AuthenticatePlain(bool& refused);
  bool AuthenticateLogin(bool& refused);
  Outcome Reject();

  SmtpLink& link_;
  ReplyReader reader_;
  const SessionSetup& setup_;
  std::vector<std::string> capabilities_;  // EHLO lines after the first, upper-cased
  std::string last_reply_;
  bool silenced_ = false;
};

}  // namespace mail
