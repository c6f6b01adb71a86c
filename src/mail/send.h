#pragma once
// Runs the sessions that send one message: one transaction per recipient
// over one connection, a new connection after a damaged message.
#include <string>
#include <vector>

#include "mail/link.h"
#include "mail/message.h"

namespace mail {

struct SendReport {
  bool all_accepted = false;
  // For each recipient not accepted: the address, a blank and the server's
  // last reply line (or the address alone).
  std::vector<std::string> rejected;
};

// How a session's link is made; null when the server cannot be reached.
using LinkMaker = std::function<std::unique_ptr<SmtpLink>()>;

SendReport SendMessage(const SmtpSettings& settings, const MailMessage& message,
                       const LinkMaker& make_link);

// The link to the server of the settings, with the timeout question.
std::unique_ptr<SmtpLink> MakeSocketLink(const SmtpSettings& settings);

}  // namespace mail
