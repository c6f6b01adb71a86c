// REXX entries of the mail functions. The settings live in the process until
// the next setupsmtp; each sendemail runs sessions of its own.
#include <string>

#include "frame/entry.h"
#include "frame/numbers.h"
#include "frame/variables.h"
#include "mail/compose.h"
#include "mail/send.h"
#include "mail/settings.h"
#include "platform/text.h"

namespace {

constexpr const char* kOptionsVariable = "KORVAN_SMTP_OPTIONS";

bool ReadOptions(const std::string& words, mail::SmtpOptions& options) {
  return mail::ApplyOptionWords(platform::GetEnvironmentVariable(kOptionsVariable), options) &&
         mail::ApplyOptionWords(words, options);
}

// The package's own copy of the password argument; the interpreter's
// copies are beyond its reach.
void WipeArgument(const frame::Args& args, std::size_t i) {
  if (i < args.count()) platform::SecureWipe(const_cast<std::string&>(args[i]));
}

// The attachment names of the stem named by `stem`, in order, empty ones left out.
// The stem may be named with its dot or without.
std::vector<std::string> AttachmentNames(const std::string& stem) {
  std::string prefix = platform::AsciiUpper(stem);
  if (!prefix.ends_with('.')) prefix += '.';
  std::string value;
  frame::FetchVar(prefix + "0", value);
  const std::int32_t count = frame::ParseLong(value);
  std::vector<std::string> names;
  for (std::int32_t i = 1; i <= count; ++i) {
    frame::FetchVar(prefix + std::to_string(i), value);
    if (!value.empty()) names.push_back(value);
  }
  return names;
}

void SetRejected(const std::vector<std::string>& rejected) {
  frame::SetVar("RESULT.REJECTED.0", std::to_string(rejected.size()));
  for (std::size_t i = 0; i < rejected.size(); ++i)
    frame::SetVar("RESULT.REJECTED." + std::to_string(i + 1), rejected[i]);
}

std::vector<std::string> AllAddresses(const std::string& recipients) {
  std::vector<std::string> addresses;
  for (const std::string& r : mail::SplitRecipients(recipients)) addresses.push_back(mail::ExtractAddress(r));
  return addresses;
}

}  // namespace

// setupsmtp(domain, server [, user, password [, option words]])
KORVAN_FUNCTION(setupsmtp, {.min_args = 2, .max_args = 5, .whole = frame::WholeArg(4)}) {
  const bool incorrect = args.count() == 3;
  mail::SmtpSettings settings;
  settings.password.Assign(std::string_view(args[3]).substr(0, mail::kPasswordLimit));
  WipeArgument(args, 3);
  if (incorrect) return frame::Reply::Incorrect();
  settings.present = true;
  settings.domain = args[0];
  settings.user = args[2];
  if (mail::HasLineBreakOrNul(settings.domain) ||
      !mail::ParseServer(args[1], settings.host, settings.port) ||
      !ReadOptions(args[4], settings.options))
    return "1";
  mail::StoreSettings(settings);
  return "0";
}

// sendemail(recipients, to, from, reply-to, sender, subject, body [, stem])
KORVAN_FUNCTION(sendemail, {.min_args = 7,
                             .max_args = 8,
                             .whole = frame::WholeArg(1) | frame::WholeArg(2) | frame::WholeArg(3) |
                                      frame::WholeArg(4) | frame::WholeArg(5) | frame::WholeArg(6) |
                                      frame::WholeArg(7)}) {
  mail::MailArguments arguments{args[0], args[1], args[2], args[3], args[4], args[5], args[6], {}};
  if (args.count() == 8) arguments.attachments = AttachmentNames(args[7]);
  const mail::SmtpSettings settings = mail::CopySettings();
  mail::MailMessage message;
  if (!settings.present || mail::PrepareMessage(arguments, message) != mail::MessageFault::kNone) {
    SetRejected(AllAddresses(arguments.recipients));
    return "1";
  }
  const mail::SendReport report = mail::SendMessage(
      settings, message, [&] { return mail::MakeSocketLink(settings); });
  SetRejected(report.rejected);
  return report.all_accepted ? "0" : "1";
}
