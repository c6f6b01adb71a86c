#pragma once
// The SMTP settings of the process, as setupsmtp leaves them: the server,
// the names, the credentials and the option words.
#include <cstdint>
#include <string>
#include <string_view>

#include "mail/secret.h"

namespace mail {

// Characters kept of each setupsmtp argument.
inline constexpr std::size_t kDomainLimit = 1023;
inline constexpr std::size_t kServerLimit = 1023;
inline constexpr std::size_t kUserLimit = 1023;
inline constexpr std::size_t kPasswordLimit = 2047;

inline constexpr std::uint16_t kSmtpPort = 25;
inline constexpr std::uint16_t kImplicitTlsPort = 465;
inline constexpr int kDefaultTimeoutSeconds = 60;

enum class TlsMode {
  kAuto,      // implicit TLS on port 465, else STARTTLS when offered
  kImplicit,  // TLS from the first byte
  kStartTls,  // STARTTLS required
  kNone,      // never TLS
};

struct SmtpOptions {
  TlsMode tls = TlsMode::kAuto;
  bool plain_auth = false;  // AUTH allowed without TLS
  std::string ca_file;
  int timeout_seconds = kDefaultTimeoutSeconds;
};

struct SmtpSettings {
  bool present = false;  // setupsmtp has run
  std::string domain;
  std::string host;  // a name or an address literal, without brackets
  std::uint16_t port = kSmtpPort;
  std::string user;
  SecretText password;
  SmtpOptions options;
};

// "host", "host:port", "[v6-address]:port", "[v6-address]" or a bare IPv6
// address; no port means the smtp service. False for anything else (an
// empty host, a port that is not 1 to 65535, stray brackets or colons).
bool ParseServer(std::string_view text, std::string& host, std::uint16_t& port);

// Applies option words (TLS, STARTTLS, NOTLS, PLAINAUTH, CAFILE=file,
// TIMEOUT=n; any case) over `options`. False, with `options` unchanged, for
// an unknown word, a bad value or two TLS words that contradict each other.
bool ApplyOptionWords(std::string_view words, SmtpOptions& options);

// The TLS mode in force for a port.
TlsMode EffectiveTlsMode(const SmtpOptions& options, std::uint16_t port);

// Replaces the process's settings; the password they held is wiped.
void StoreSettings(SmtpSettings settings);

// A copy of the process's settings. The caller wipes the copy's password.
SmtpSettings CopySettings();

}  // namespace mail
