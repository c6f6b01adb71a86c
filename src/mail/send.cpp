/*
 * Sends one message to its recipients one by one, each in a transaction of its own over a session
 * that is shared as long as it lasts. Sessions are opened only when needed, and SendMessage
 * gathers the refused addresses in its report. The link comes from a LinkMaker, so the loop does
 * not depend on sockets.
 */
#include "mail/send.h"

#include "mail/compose.h"

namespace mail {
namespace {

SessionSetup SetupOf(const SmtpSettings& settings) {
  SessionSetup setup;
  setup.domain = settings.domain;
  setup.user = settings.user;
  setup.password = settings.password;
  setup.tls = EffectiveTlsMode(settings.options, settings.port);
  setup.plain_auth = settings.options.plain_auth;
  return setup;
}

std::string Rejection(const std::string& address, const std::string& reply) {
  return reply.empty() ? address : address + " " + reply;
}

// An open session over its own link.
struct OpenSession {
  std::unique_ptr<SmtpLink> link;
  std::unique_ptr<SmtpSession> session;
};

bool Open(const LinkMaker& make_link, const SessionSetup& setup, OpenSession& open,
          std::string& reply) {
  open.link = make_link();
  // `reply` stays empty here, so the rejection will hold the address alone.
  if (!open.link) return false;
  open.session = std::make_unique<SmtpSession>(*open.link, setup);
  if (open.session->Open()) return true;
  // Copied before Quit and the reset, since the session that holds it is gone afterwards.
  reply = open.session->last_reply();
  open.session->Quit();
  open = {};
  return false;
}

}  // namespace

SendReport SendMessage(const SmtpSettings& settings, const MailMessage& message,
                       const LinkMaker& make_link) {
  const SessionSetup setup = SetupOf(settings);
  const ContentWriter content = [&](SmtpLink& link) { return WriteMessageContent(message, link); };
  SendReport report;
  OpenSession open;
  bool ended = false;
  for (const std::string& recipient : message.recipients) {
    const std::string address = ExtractAddress(recipient);
    // New for each recipient: after a failed opening only the first one carries the server's
    // reply, the rest just their addresses.
    std::string reply;
    // Runs for the first recipient and again after a damaged message. Once `ended` is set, no
    // further connection is tried.
    if (!ended && !open.session && !Open(make_link, setup, open, reply)) ended = true;
    if (ended) {
      report.rejected.push_back(Rejection(address, reply));
      continue;
    }
    const Outcome outcome = open.session->Transact(message.sender, address, content);
    if (outcome == Outcome::kAccepted) continue;
    // Must come before the resets below, because last_reply is read from the open session.
    report.rejected.push_back(Rejection(address, outcome == Outcome::kDamaged ? std::string()
                                                                               : open.session->last_reply()));
    // A damaged message must not be accepted: the connection drops
    // without the final "." and the next recipient gets a new one.
    if (outcome == Outcome::kDamaged) open = {};
    if (outcome == Outcome::kEnded) {
      open = {};
      ended = true;
    }
  }
  if (open.session) open.session->Quit();
  // Also true when the message has no recipients.
  report.all_accepted = report.rejected.empty();
  return report;
}

std::unique_ptr<SmtpLink> MakeSocketLink(const SmtpSettings& settings) {
  platform::SocketPtr socket = ConnectToServer(settings);
  if (!socket) return nullptr;
  return std::make_unique<SocketLink>(std::move(socket), settings.host, settings.options.ca_file,
                                      settings.options.timeout_seconds * 1000, AskToWaitOn);
}

}  // namespace mail
