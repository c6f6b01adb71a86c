/*
 * Turns the text of a server address and of option words into settings, and holds the one copy
 * that the process shares. The parsers work on local values and write to the caller's variables
 * only after the whole text has been accepted. Storing and copying take the same mutex, so a
 * reader gets either the old settings or the new ones, never a mixture. The TLS mode is worked out
 * separately because it also depends on the port.
 */
#include "mail/settings.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace mail {
namespace {

// Seconds TIMEOUT= accepts: a day at most, so the milliseconds fit an int.
constexpr int kLongestTimeoutSeconds = 86400;

// Five digits at most keep the value below 100000, so it cannot overflow before the range check.
// Leading zeros pass: "00025" is 25.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Nine digits at most give 999999999, which fits an int.
bool ParsePositive(std::string_view text, int limit, int& value) {
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > limit) return false;
  value = n;
  return true;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
    // The last word has no blank after it, so npos is cut down to the text's size. "TLS
    // TIMEOUT=5" yields the ranges 0 to 3 and 5 to 14.
    const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// One word over `options`; `tls` gets the mode a TLS word names.
bool ApplyWord(std::string_view word, SmtpOptions& options, std::optional<TlsMode>& tls) {
  // Only the comparison uses the upper-case copy; values come from `word`, so a CAFILE path keeps
  // its case.
  const std::string upper = platform::AsciiUpper(word);
  if (upper == "TLS") tls = TlsMode::kImplicit;
  else if (upper == "STARTTLS") tls = TlsMode::kStartTls;
  else if (upper == "NOTLS") tls = TlsMode::kNone;
  else if (upper == "PLAINAUTH") options.plain_auth = true;
  else if (upper.starts_with("CAFILE=") && word.size() > 7) options.ca_file = word.substr(7);
  else if (upper.starts_with("TIMEOUT="))
    return ParsePositive(word.substr(8), kLongestTimeoutSeconds, options.timeout_seconds);
  else return false;
  return true;
}

bool HasBracketOrBlank(std::string_view text) {
  return text.find_first_of("[] \t") != std::string_view::npos;
}

// Allocated once and never destroyed, so that code still running during process exit can use it.
SmtpSettings& Stored() {
  static SmtpSettings& settings = *new SmtpSettings;
  return settings;
}

std::mutex& StoredMutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

}  // namespace

bool ParseServer(std::string_view text, std::string& host, std::uint16_t& port) {
  std::uint16_t parsed_port = kSmtpPort;
  std::string_view name = text;
  // The number of colons tells a bare IPv6 address (two or more) from "host:port" (one).
  const std::size_t colons = static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'));
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    // "[::1]:2525" has its bracket at 4, giving the name "::1" and the rest ":2525".
    name = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !(rest.starts_with(':') && ParsePort(rest.substr(1), parsed_port)))
      return false;
    if (name.find(':') == std::string_view::npos || HasBracketOrBlank(name)) return false;
  } else if (colons >= 2) {
    // A bare IPv6 address, which carries no port.
    if (HasBracketOrBlank(text)) return false;
  } else {
    if (colons == 1) {
      name = text.substr(0, text.find(':'));
      if (!ParsePort(text.substr(text.find(':') + 1), parsed_port)) return false;
    }
    if (HasBracketOrBlank(name)) return false;
  }
  // Catches an empty text and one such as ":25".
  if (name.empty()) return false;
  host = std::string(name);
  port = parsed_port;
  return true;
}

bool ApplyOptionWords(std::string_view words, SmtpOptions& options) {
  SmtpOptions changed = options;
  std::optional<TlsMode> chosen;
  for (const std::string_view word : SplitWords(words)) {
    std::optional<TlsMode> tls;
    if (!ApplyWord(word, changed, tls)) return false;
    if (!tls) continue;
    // Repeating one mode is accepted, while "TLS NOTLS" is not. `chosen` covers this call only, so
    // a later call may change the mode.
    if (chosen && *chosen != *tls) return false;
    chosen = changed.tls = *tls;
  }
  options = changed;
  return true;
}

TlsMode EffectiveTlsMode(const SmtpOptions& options, std::uint16_t port) {
  // An explicit mode wins even on port 465.
  if (options.tls != TlsMode::kAuto) return options.tls;
  return port == kImplicitTlsPort ? TlsMode::kImplicit : TlsMode::kAuto;
}

void StoreSettings(SmtpSettings settings) {
  std::lock_guard lock(StoredMutex());
  Stored() = settings;
}

SmtpSettings CopySettings() {
  std::lock_guard lock(StoredMutex());
  // The copy is made before the lock is released.
  return Stored();
}

}  // namespace mail
