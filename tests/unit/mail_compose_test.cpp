// The message's wire text: encodings, recipients, dates, types, folding,
// and the checks that keep line breaks out of commands and headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_guard.h"
#include "mail/compose.h"
#include "mail/message.h"
#include "mail/settings.h"
#include "platform/clock.h"

namespace {

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// The encoder also doubles a dot at the start of each output line, as SMTP requires, even where a
// soft break made that line. Text from it must not have its dots doubled a second time.
TEST(MailCompose, QuotedPrintable) {
  // 73 characters are the most a line takes before the "=" of a soft break, but a line of 73 that
  // ends the text gets no break.
  const std::string a73 = Repeat('a', 73);
  struct Case { const char* label; std::string in, out; };
  // An encoded character is never split. After 70 letters "=3D" fills the line to exactly 73 and
  // the break follows; after 71 it would reach 74, so the break comes first.
  const std::vector<Case> cases = {
      {"100 letters", Repeat('x', 100), Repeat('x', 73) + "=\r\n" + Repeat('x', 27)},
      {"dot at the start", ".dot\r\n.", "..dot\r\n.."},
      {"equals sign", "a=b", "a=3Db"},
      {"blank before a line end", "a \r\nb", "a=20\r\nb"},
      {"blank at the end", "a ", "a=20"},
      {"character 233", "caf\xE9", "caf=E9"},
      {"control character, tab kept", "a\x01\tb", "a=01\tb"},
      {"dot after a soft break", a73 + ".x", a73 + "=\r\n..x"},
      {"encoded at L 70", Repeat('a', 70) + "=b", Repeat('a', 70) + "=3D=\r\nb"},
      {"encoded at L 71", Repeat('a', 71) + "=b", Repeat('a', 71) + "=\r\n=3Db"},
      {"73 letters end the text", a73, a73},
      {"bare LF becomes CR LF", "a\nb", "a\r\nb"},
      {"dot after a bare LF is doubled", "a\n.b\n", "a\r\n..b\r\n"},
      {"blank before a bare LF", "a \nb", "a=20\r\nb"},
      {"bare CR is encoded", "a\rb", "a=0Db"},
      {"CR LF stays", "a\r\n.b\r\n", "a\r\n..b\r\n"},
      {"CR before CR LF", "a\r\r\n", "a=0D\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.out, mail::QuotedPrintableEncode(c.in)) << c.label;
}

// 57 bytes make one line of 76 characters. A line end follows a full line or a padded last group,
// so 1 byte gives "YQ==" with CR LF, while 3 bytes give "YWFh" without one.
TEST(MailCompose, Base64Lines) {
  // One full line: 19 groups of "YWFh", each standing for three letters "a", 19 * 3 = 57 bytes.
  const std::string line = [] {
    std::string l;
    for (int i = 0; i < 19; ++i) l += "YWFh";
    return l + "\r\n";
  }();
  struct Case { std::size_t length; std::string out; };
  const std::vector<Case> cases = {
      {0, ""},
      {1, "YQ==\r\n"},
      {3, "YWFh"},
      {56, line.substr(0, 72) + "YWE=\r\n"},
      {57, line},
      {58, line + "YQ==\r\n"},
      {114, line + line},
  };
  for (const Case& c : cases) {
    std::string whole;
    // The flag says that this is the last piece, so a short rest may be written and padded.
    mail::AppendBase64Lines(Repeat('a', c.length), true, whole);
    EXPECT_EQ(c.out, whole) << c.length << " bytes";
  }
  // In pieces of whole lines the text is the same.
  const std::string data = Repeat('a', 57 * 3 + 10);
  std::string pieces;
  // 114 is two lines of 57 bytes. A piece that is not the last has to be a multiple of 57, or a
  // short line would stand in the middle of the text.
  mail::AppendBase64Lines(std::string_view(data).substr(0, 114), false, pieces);
  // The other 67 bytes make one full line and a padded line of 10 bytes.
  mail::AppendBase64Lines(std::string_view(data).substr(114), true, pieces);
  std::string whole;
  mail::AppendBase64Lines(data, true, whole);
  EXPECT_EQ(whole, pieces);
  // The length is given because the text contains NUL characters, at which a plain literal would
  // end. This is the form AUTH PLAIN sends: an empty identity, the user and the password, with NUL
  // between them.
  EXPECT_EQ("AGFubgBwdw==", mail::Base64(std::string("\0ann\0pw", 7)));
}

// A comma does not always separate. The one after "Smith" has no address before it, and the one
// after "user@host" follows a domain without a dot, so both stay in the text. An empty input gives
// one empty recipient, but a comma at the end adds none.
TEST(MailCompose, Recipients) {
  using List = std::vector<std::string>;
  struct Case { const char* in; List out; };
  const std::vector<Case> cases = {
      {"a@x.org, b@y.org", {"a@x.org", "b@y.org"}},
      {" a@x.org ,b@y.org , ", {"a@x.org", "b@y.org"}},
      {"Ann <a@x.org>", {"Ann <a@x.org>"}},
      {"Smith, Ann <a@x.org>", {"Smith, Ann <a@x.org>"}},
      {"Ann <a@x.org>, Bob <b@y.org>", {"Ann <a@x.org>", "Bob <b@y.org>"}},
      {"user@host,b@y.org", {"user@host,b@y.org"}},
      {"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, mail::SplitRecipients(c.in)) << c.in;
  // Text after the closing bracket is ignored. Without a closing bracket the input comes back
  // whole, as the next case shows.
  EXPECT_EQ("a@x.org", mail::ExtractAddress("Ann <a@x.org> (work)"));
  EXPECT_EQ("Ann <a@x.org", mail::ExtractAddress("Ann <a@x.org"));
  // Only the four characters \r\n together become a line break; a single \n or \r stays as it was
  // typed.
  EXPECT_EQ("a\r\nb", mail::ExpandLineEscapes("a\\r\\nb"));
  EXPECT_EQ("a\\nb\\r", mail::ExpandLineEscapes("a\\nb\\r"));
}

TEST(MailCompose, DateAndBoundary) {
  platform::SYSTEMTIME t;
  // Days of the week count from 0 for Sunday, so 1 is Monday.
  t.wYear = 2001, t.wMonth = 3, t.wDayOfWeek = 1, t.wDay = 5;
  t.wHour = 5, t.wMinute = 3, t.wSecond = 9, t.wMilliseconds = 123;
  EXPECT_EQ("Mon, 5 Mar 2001 05:03:09 +0100", mail::FormatMailDate(t, 60));
  // The offset is in minutes: 330 = 5 * 60 + 30 gives 0530 with its sign. The clock time is
  // printed as given and not moved by the offset.
  EXPECT_EQ("Mon, 5 Mar 2001 05:03:09 -0530", mail::FormatMailDate(t, -330));
  EXPECT_EQ("Mon, 5 Mar 2001 05:03:09 +0000", mail::FormatMailDate(t, 0));
  // The hour now differs from the day, 5, so the two can be told apart in the boundary.
  t.wHour = 4;
  // After a leading 1 come the fields without padding: 2001, month 3, weekday 1, day 5, hour 4,
  // minute 3, second 9, milliseconds 123.
  EXPECT_EQ("=====================_12001315439123==_", mail::MakeBoundary(t));
  // The zone is the one in force now, from TZ.
  struct Zone { const char* tz; int minutes; };
  // TZ gives the time to add to reach UTC, so its sign is opposite to the result: 5:30 means 330
  // minutes behind.
  for (const Zone z : {Zone{"<-0530>5:30", -330}, Zone{"<+01>-1", 60}, Zone{"UTC0", 0}}) {
    testing_support::EnvGuard tz("TZ", z.tz);
    // No zone has this offset, so a call that leaves the variable alone fails the comparison.
    int minutes = 999;
    platform::GetLocalTime(minutes);
    EXPECT_EQ(z.minutes, minutes) << z.tz;
  }
}

// Case does not matter, and the last extension does not decide: REPORT.TXT.GZ is text because of
// its .TXT, and a.eml.jpg is a mail message in spite of its .jpg. Names without a known extension
// are plain bytes.
TEST(MailCompose, ContentTypes) {
  struct Case { const char* name; const char* type; };
  for (const Case c : {Case{"REPORT.TXT.GZ", "text/plain"}, Case{"page.html", "text/html"},
                       Case{"DATA.BIN", "application/octet-stream"}, Case{"a.eml.jpg", "message/rfc822"},
                       Case{"photo.jpeg", "image/jpeg"}, Case{"logo.gif", "image/gif"},
                       Case{"x.bmp", "image/bmp"}, Case{"favicon.ico", "image/x-icon"},
                       Case{"noext", "application/octet-stream"}})
    EXPECT_EQ(c.type, mail::ContentTypeFor(c.name)) << c.name;
  // Quotes and backslashes get a backslash, and the control character becomes "_". The literal is
  // split because "d" is a hex digit and would otherwise be read as part of the \x escape.
  EXPECT_EQ("a\\\"b\\\\c_d", mail::QuoteDisplayName("a\"b\\c\x01" "d"));
}

TEST(MailCompose, HeaderFolding) {
  std::string folded;
  const std::string word = Repeat('w', 600);
  // The whole line has 1212 characters. It breaks at the blank between the long words, and that
  // blank stays as the first character of the next line, which marks it as a continuation.
  ASSERT_TRUE(mail::FoldHeaderLine("Subject: " + word + " " + word + " x", folded));
  EXPECT_EQ("Subject: " + word + "\r\n " + word + " x", folded);
  // 998 characters are the limit without the line end; 999 with no blank to break at must fail.
  // The output string is replaced, not added to, as it still holds the earlier result here.
  ASSERT_TRUE(mail::FoldHeaderLine(Repeat('s', 998), folded));
  EXPECT_EQ(Repeat('s', 998), folded);
  EXPECT_FALSE(mail::FoldHeaderLine(Repeat('s', 999), folded));
  // The only blank is the one after the colon, and a break there would still leave a line over the
  // limit.
  EXPECT_FALSE(mail::FoldHeaderLine("Subject: " + Repeat('s', 1000), folded));
}

// utf-8 is named only for text that has characters beyond ASCII and is valid UTF-8 throughout.
// Plain ASCII, a lone \xE9, a sequence cut short and an encoded surrogate all get iso-8859-1.
TEST(MailCompose, Charset) {
  EXPECT_EQ("iso-8859-1", mail::BodyCharset("plain ascii\r\n"));
  EXPECT_EQ("utf-8", mail::BodyCharset("caf\xC3\xA9"));
  EXPECT_EQ("iso-8859-1", mail::BodyCharset("caf\xE9"));
  EXPECT_EQ("iso-8859-1", mail::BodyCharset("\xC3"));
  EXPECT_EQ("iso-8859-1", mail::BodyCharset("\xED\xA0\x80"));  // a surrogate
}

TEST(MailCompose, InjectionsAreRefused) {
  struct Case { const char* label; mail::MailArguments args; mail::MessageFault fault; };
  const mail::MailArguments good{"a@x.org", "A <a@x.org>", "me@z.org", "", "me@z.org", "Hi", "body", {}};
  // Copies the good arguments and changes the copy, so a refusal can only come from the field that
  // the case touches.
  auto with = [&](auto change) {
    mail::MailArguments a = good;
    change(a);
    return a;
  };
  using F = mail::MessageFault;
  // A line break in a header field or an address could begin a new header or command, and a
  // bracket left in an address could end it early, so these are refused. The body may contain line
  // breaks. A long subject is refused only when it has no blank to fold at.
  const std::vector<Case> cases = {
      {"good", good, F::kNone},
      {"LF in recipients", with([](auto& a) { a.recipients = "a@x.org\nRCPT TO:<b@y.org>"; }), F::kInjection},
      {"CR in subject", with([](auto& a) { a.subject = "Hi\rBcc: b@y.org"; }), F::kInjection},
      {"NUL in from", with([](auto& a) { a.from = std::string("me\0x", 4); }), F::kInjection},
      {"LF in to", with([](auto& a) { a.to = "a\n"; }), F::kInjection},
      {"CR in reply-to", with([](auto& a) { a.reply_to = "r\r"; }), F::kInjection},
      {"LF in sender", with([](auto& a) { a.sender = "me@z.org\n"; }), F::kInjection},
      {"bracket left in a recipient", with([](auto& a) { a.recipients = "A <<a@x.org>>"; }), F::kInjection},
      {"bracket in the sender", with([](auto& a) { a.sender = "me>@z.org"; }), F::kInjection},
      {"unfoldable subject", with([](auto& a) { a.subject = Repeat('s', 1000); }), F::kUnfoldable},
      {"foldable subject", with([](auto& a) { a.subject = Repeat('s', 600) + " " + Repeat('s', 600); }), F::kNone},
      {"line breaks in the body are fine", with([](auto& a) { a.body = "a\r\nb\nc"; }), F::kNone},
  };
  for (const Case& c : cases) {
    mail::MailMessage message;
    EXPECT_EQ(c.fault, mail::PrepareMessage(c.args, message)) << c.label;
  }
}

// The port defaults to 25 and must be from 1 to 65535 with nothing after it. Brackets are for IPv6
// addresses only, so "[host]:25" is refused. Without brackets "fe80::1" is taken as an address as
// a whole, and its last part is not read as a port.
TEST(MailSettings, ServerSetting) {
  struct Case { const char* in; bool ok; const char* host; int port; };
  for (const Case c : {Case{"mail.example", true, "mail.example", 25},
                       Case{"mail.example:587", true, "mail.example", 587},
                       Case{"[::1]:2525", true, "::1", 2525},
                       Case{"[::1]", true, "::1", 25},
                       Case{"fe80::1", true, "fe80::1", 25},
                       Case{"127.0.0.1:65535", true, "127.0.0.1", 65535},
                       Case{"", false, "", 0},
                       Case{":25", false, "", 0},
                       Case{"host:", false, "", 0},
                       Case{"host:0", false, "", 0},
                       Case{"host:65536", false, "", 0},
                       Case{"host:25x", false, "", 0},
                       Case{"[::1", false, "", 0},
                       Case{"[::1]x", false, "", 0},
                       Case{"[host]:25", false, "", 0},
                       Case{"a b", false, "", 0}}) {
    std::string host = "unchanged";
    std::uint16_t port = 1;
    EXPECT_EQ(c.ok, mail::ParseServer(c.in, host, port)) << c.in;
    // For refused settings only the return value is compared; the host and port in those rows are
    // fillers.
    if (!c.ok) continue;
    EXPECT_EQ(c.host, host) << c.in;
    EXPECT_EQ(c.port, port) << c.in;
  }
}

// Words are read in either case. Repeating a TLS word is accepted, but two different ones
// contradict each other and are refused, as are unknown words, a timeout of 0 and an empty file
// name.
TEST(MailSettings, OptionWords) {
  using mail::TlsMode;
  struct Case { const char* words; bool ok; TlsMode tls; bool plain; int timeout; const char* ca; };
  for (const Case c : {Case{"", true, TlsMode::kAuto, false, 60, ""},
                       Case{"tls", true, TlsMode::kImplicit, false, 60, ""},
                       Case{"STARTTLS PLAINAUTH timeout=5", true, TlsMode::kStartTls, true, 5, ""},
                       Case{"NOTLS PLAINAUTH", true, TlsMode::kNone, true, 60, ""},
                       Case{"CAFILE=/t/ca.pem", true, TlsMode::kAuto, false, 60, "/t/ca.pem"},
                       Case{"TLS TLS", true, TlsMode::kImplicit, false, 60, ""},
                       Case{"TLS NOTLS", false, TlsMode::kAuto, false, 60, ""},
                       Case{"STARTTLS TLS", false, TlsMode::kAuto, false, 60, ""},
                       Case{"TIMEOUT=0", false, TlsMode::kAuto, false, 60, ""},
                       Case{"TIMEOUT=x", false, TlsMode::kAuto, false, 60, ""},
                       Case{"CAFILE=", false, TlsMode::kAuto, false, 60, ""},
                       Case{"FAST", false, TlsMode::kAuto, false, 60, ""}}) {
    mail::SmtpOptions options;
    EXPECT_EQ(c.ok, mail::ApplyOptionWords(c.words, options)) << c.words;
    // These comparisons run for refused words too: "TLS NOTLS" has to leave the defaults in place,
    // although its first word alone is valid.
    EXPECT_EQ(c.tls, options.tls) << c.words;
    EXPECT_EQ(c.plain, options.plain_auth) << c.words;
    EXPECT_EQ(c.timeout, options.timeout_seconds) << c.words;
    EXPECT_EQ(c.ca, options.ca_file) << c.words;
  }
  mail::SmtpOptions options;
  // Port 465 turns the automatic mode into TLS from the first byte; on port 25 the mode stays
  // automatic.
  EXPECT_EQ(TlsMode::kImplicit, mail::EffectiveTlsMode(options, 465));
  EXPECT_EQ(TlsMode::kAuto, mail::EffectiveTlsMode(options, 25));
}

}  // namespace
