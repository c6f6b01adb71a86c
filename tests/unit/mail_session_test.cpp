// The session engine on scripted replies: what it sends for each answer of
// the server, and where it stops.
#include <gtest/gtest.h>

#include <string>

#include "mail/send.h"
#include "mail/session.h"

namespace {

// A server whose bytes are given in advance, in the chunks it sends them.
class ScriptedLink : public mail::SmtpLink {
 public:
  // The record, if given, receives everything sent when the link is destroyed. It serves tests in
  // which SendMessage owns the link, and it must outlive that link.
  explicit ScriptedLink(std::vector<std::string> chunks, std::string* record = nullptr)
      : chunks_(std::move(chunks)), record_(record) {}
  ~ScriptedLink() override {
    if (record_ != nullptr) *record_ = sent;
  }
  bool Send(std::string_view bytes) override {
    sent += bytes;
    return true;
  }
  bool Receive(std::string& into) override {
    // Once the script is used up, the link behaves like a connection that the server has closed.
    if (next_ == chunks_.size()) return false;
    // One chunk per call, so a test decides where replies are cut and which bytes arrive together.
    into += chunks_[next_++];
    return true;
  }
  bool StartTls() override {
    // The mark goes into the sent text, so a comparison also shows at which point the handshake
    // took place.
    sent += "<handshake>";
    tls = tls_works;
    return tls_works;
  }
  // Nothing is reported as waiting, so bytes sent too early reach the session only inside a chunk
  // it has already received.
  bool InputWaiting() override { return false; }
  bool IsTls() const override { return tls; }
  void LimitWaits(int) override {}

  std::string sent;
  bool tls = false;
  // Set this to false before the session opens to make the handshake fail.
  bool tls_works = true;

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
  std::string* record_;
};

mail::SessionSetup SessionOf(mail::TlsMode tls, std::string user = "", bool plain_auth = false) {
  mail::SessionSetup setup;
  setup.domain = "me.example";
  setup.user = std::move(user);
  setup.password.Assign("pw");
  setup.tls = tls;
  setup.plain_auth = plain_auth;
  return setup;
}

const std::string kGreeting = "220 mx ready\r\n";
// "250-" announces more lines and "250 " ends the reply. This reply offers AUTH beside STARTTLS,
// so the tests can see that the session encrypts first and asks again before it logs in.
const std::string kEhloTls = "250-mx\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n";
const std::string kEhloAuth = "250-mx\r\n250-8BITMIME\r\n250 AUTH LOGIN PLAIN\r\n";

TEST(MailSession, Opening) {
  using mail::TlsMode;
  struct Case {
    const char* label;
    mail::SessionSetup setup;
    // One entry for each Receive, not for each reply: the multi-line greeting is cut in the middle
    // of a line.
    std::vector<std::string> server;
    bool opens;
    std::string sent;
  };
  // Begins with the line end of the EHLO command before it. The base64 text holds the user "ann"
  // and the password "pw" from SessionOf.
  const std::string plain = "\r\nAUTH PLAIN AGFubgBwdw==\r\n";
  // A user needs TLS or an explicit permission before AUTH is sent. HELO comes first only with TLS
  // off and no user; otherwise it is the answer to a refused EHLO. The two chunks of 40000 bytes
  // contain no line end and together pass 64 KB, so the session gives up instead of collecting
  // more.
  const std::vector<Case> cases = {
      {"STARTTLS, EHLO again, AUTH PLAIN", SessionOf(TlsMode::kAuto, "ann"),
       {kGreeting, kEhloTls, "220 go\r\n", kEhloAuth, "235 ok\r\n"}, true,
       "EHLO me.example\r\nSTARTTLS\r\n<handshake>EHLO me.example" + plain},
      {"AUTH LOGIN where PLAIN is absent", SessionOf(TlsMode::kImplicit, "ann"),
       {kGreeting, "250-mx\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"},
       true, "<handshake>EHLO me.example\r\nAUTH LOGIN\r\nYW5u\r\ncHc=\r\n"},
      {"a refused AUTH LOGIN goes on unauthenticated", SessionOf(TlsMode::kImplicit, "ann"),
       {kGreeting, "250 mx\r\n", "502 no\r\n"}, true, "<handshake>EHLO me.example\r\nAUTH LOGIN\r\n"},
      {"a wrong password", SessionOf(TlsMode::kImplicit, "ann"), {kGreeting, kEhloAuth, "535 bad\r\n"}, false,
       "<handshake>EHLO me.example" + plain},
      {"no AUTH without TLS", SessionOf(TlsMode::kAuto, "ann"), {kGreeting, kEhloAuth}, false, "EHLO me.example\r\n"},
      {"AUTH without TLS when allowed", SessionOf(TlsMode::kNone, "ann", true), {kGreeting, kEhloAuth, "235 ok\r\n"},
       true, "EHLO me.example" + plain},
      {"the older exchange: HELO without a user", SessionOf(TlsMode::kNone), {kGreeting, "250 mx\r\n"}, true,
       "HELO me.example\r\n"},
      {"HELO after a refused EHLO", SessionOf(TlsMode::kAuto), {kGreeting, "502 no\r\n", "250 mx\r\n"}, true,
       "EHLO me.example\r\nHELO me.example\r\n"},
      {"a rejected greeting", SessionOf(TlsMode::kAuto), {"554 go away\r\n"}, false, ""},
      {"a multi-line greeting ends at its last line", SessionOf(TlsMode::kAuto),
       {"220-mx\r\n220-", "more\r\n220 ready\r\n", "250 mx\r\n"}, true, "EHLO me.example\r\n"},
      {"STARTTLS required but not offered", SessionOf(TlsMode::kStartTls), {kGreeting, kEhloAuth}, false,
       "EHLO me.example\r\n"},
      {"bytes after the 220 of STARTTLS", SessionOf(TlsMode::kAuto, "ann"),
       {kGreeting, kEhloTls, "220 go\r\n250 AUTH PLAIN\r\n"}, false, "EHLO me.example\r\nSTARTTLS\r\n"},
      {"a failed handshake: nothing more", SessionOf(TlsMode::kAuto), {kGreeting, kEhloTls, "220 go\r\n"}, false,
       "EHLO me.example\r\nSTARTTLS\r\n<handshake>"},
      {"a closed connection", SessionOf(TlsMode::kAuto), {kGreeting}, false, "EHLO me.example\r\n"},
      {"a reply line over 64 KB", SessionOf(TlsMode::kAuto), {std::string(40000, '2'), std::string(40000, '2')},
       false, ""},
  };
  for (const Case& c : cases) {
    ScriptedLink link(c.server);
    // The label selects the failing handshake, so a change to the label in the table has to be
    // made here as well.
    link.tls_works = std::string(c.label) != "a failed handshake: nothing more";
    mail::SmtpSession session(link, c.setup);
    EXPECT_EQ(c.opens, session.Open()) << c.label;
    session.Quit();
    // When the opening failed or the session is silenced, a QUIT is allowed but not required, and
    // is cut off if it stands last. In the other cases it must be there. Either way the table
    // lists only what comes before it.
    if (session.silenced() || !c.opens) {
      const std::size_t quit = link.sent.rfind("QUIT\r\n");
      // Only a QUIT at the very end is removed, its 6 bytes counting the CR LF; one sent earlier
      // stays and fails the comparison.
      if (quit != std::string::npos && quit + 6 == link.sent.size()) link.sent.resize(quit);
    } else {
      ASSERT_TRUE(link.sent.ends_with("QUIT\r\n")) << c.label;
      link.sent.resize(link.sent.size() - 6);
    }
    EXPECT_EQ(c.sent, link.sent) << c.label;
  }
}

TEST(MailSession, Transactions) {
  // Each recipient its own transaction; a rejected one is reset and the next goes on.
  ScriptedLink link({kGreeting, "250 mx\r\n", "250 ok\r\n", "550 no such user\r\n", "250 reset\r\n",
                     "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"});
  const mail::SessionSetup setup = SessionOf(mail::TlsMode::kAuto);
  mail::SmtpSession session(link, setup);
  ASSERT_TRUE(session.Open());
  // The writer sends headers, body and the final "." itself; the session adds only the commands
  // around them.
  const mail::ContentWriter content = [](mail::SmtpLink& l) {
    l.Send("Subject: x\r\n\r\nbody\r\n.\r\n");
    return mail::ContentResult::kWritten;
  };
  EXPECT_EQ(mail::Outcome::kRejected, session.Transact("me@z.org", "no@x.org", content));
  // The "250 reset" that answered RSET came later, yet the refusal is kept as the last reply,
  // without its line end.
  EXPECT_EQ("550 no such user", session.last_reply());
  EXPECT_EQ(mail::Outcome::kAccepted, session.Transact("me@z.org", "b@y.org", content));
  session.Quit();
  // The refused recipient never gets as far as DATA, and the second transaction goes on in the
  // same session without another EHLO.
  EXPECT_EQ("EHLO me.example\r\nMAIL FROM:<me@z.org>\r\nRCPT TO:<no@x.org>\r\nRSET\r\n"
            "MAIL FROM:<me@z.org>\r\nRCPT TO:<b@y.org>\r\nDATA\r\nSubject: x\r\n\r\nbody\r\n.\r\n"
            "QUIT\r\n",
            link.sent);
}

TEST(MailSession, ReportsEveryRecipientNotAccepted) {
  mail::SmtpSettings settings;
  settings.domain = "me.example";
  mail::MailMessage message;
  message.recipients = {"a@x.org", "Bob <b@y.org>", "c@z.org"};
  message.sender = "me@z.org";
  // The connection is lost after the first recipient's content.
  int links = 0;
  // The script stops after the 354, so the content goes out but its acceptance never arrives.
  const mail::LinkMaker make = [&]() -> std::unique_ptr<mail::SmtpLink> {
    ++links;
    return std::make_unique<ScriptedLink>(std::vector<std::string>{
        kGreeting, "250 mx\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"});
  };
  const mail::SendReport report = mail::SendMessage(settings, message, make);
  EXPECT_FALSE(report.all_accepted);
  // The first recipient is listed with the last reply that was received. The others were not tried
  // and appear as bare addresses, without the name "Bob". The extra parentheses keep the macro
  // from splitting the list at its commas.
  EXPECT_EQ((std::vector<std::string>{"a@x.org 354 go", "b@y.org", "c@z.org"}), report.rejected);
  // After a lost connection no new one is made for the remaining recipients.
  EXPECT_EQ(1, links);
}

// A file that reads shorter than its size once its part has begun: sysfs
// reports 4096 bytes for a few. The message must not end, so the
// connection drops without the final "." and the next recipient gets a new one.
TEST(MailSession, DamagedMessageDropsTheConnection) {
  mail::SmtpSettings settings;
  settings.domain = "me.example";
  mail::MailMessage message;
  message.recipients = {"a@x.org", "b@y.org"};
  message.sender = "me@z.org";
  message.attachments = {"/sys/devices/system/cpu/online"};
  // One text for each expected connection. The links are destroyed inside SendMessage, so what
  // they sent has to be kept outside them.
  std::vector<std::string> sent(2);
  int links = 0;
  const mail::LinkMaker make = [&]() -> std::unique_ptr<mail::SmtpLink> {
    std::string* record = &sent[static_cast<std::size_t>(links++)];
    // Each link could answer a complete message with "250 queued", so a rejection here comes from
    // the sending side and not from the server.
    return std::make_unique<ScriptedLink>(
        std::vector<std::string>{kGreeting, "250 mx\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                                 "250 queued\r\n", "221 bye\r\n"},
        record);
  };
  const mail::SendReport report = mail::SendMessage(settings, message, make);
  // Unlike a connection lost from outside, one dropped on purpose is followed by a new one for the
  // next recipient.
  ASSERT_EQ(2, links);
  EXPECT_EQ((std::vector<std::string>{"a@x.org", "b@y.org"}), report.rejected);
  for (const std::string& one : sent) {
    EXPECT_NE(std::string::npos, one.find("DATA\r\n"));
    EXPECT_FALSE(one.ends_with(".\r\n")) << "a damaged message was ended";
    // After DATA the server reads everything as message text up to the final ".", so a QUIT would
    // become part of the message.
    EXPECT_EQ(std::string::npos, one.find("QUIT"));
  }
  EXPECT_NE(std::string::npos, sent[1].find("RCPT TO:<b@y.org>"));
}

}  // namespace
