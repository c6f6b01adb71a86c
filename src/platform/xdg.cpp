/*
 * Finds user directories by parsing user-dirs.dirs as plain text, so nothing in it is run.
 * GetUserDirectory settles the home directory, then the configuration directory, and passes the
 * file's whole text to FindUserDirectory, which tries LineValue on one line after another. Nothing
 * is cached between calls, so a changed environment or file counts at the next one.
 */
#include "platform/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The quoted value of one line, or nothing when the line does not set `key`.
std::optional<std::string> LineValue(std::string_view line, std::string_view key,
                                     std::string_view home) {
  line = SkipBlanks(line);
  // This matches only a prefix; the check for "=" after it turns away longer names, so
  // XDG_MUSIC_DIRS is not taken for XDG_MUSIC_DIR. Lines beginning with "#" end here too.
  if (line.substr(0, key.size()) != key) return std::nullopt;
  line = SkipBlanks(line.substr(key.size()));
  if (line.empty() || line.front() != '=') return std::nullopt;
  line = SkipBlanks(line.substr(1));
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  if (line.substr(0, 5) == "$HOME") {
    if (home.empty()) return std::nullopt;
    value = home;
    line.remove_prefix(5);
    // With home "/" the value "$HOME/Music" would become "//Music"; dropping one slash gives
    // "/Music".
    if (!value.empty() && value.back() == '/' && !line.empty() && line.front() == '/')
      value.pop_back();
  } else if (line.empty() || line.front() != '/') {
    return std::nullopt;
  }
  // Stops at the first unescaped quote and ignores what follows it; a line that ends before the
  // quote still gives its value. A backslash as the very last character has nothing to escape and
  // is kept.
  for (std::size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  return value;
}

// A relative $XDG_CONFIG_HOME is invalid and ignored, as the base-directory
// rules require. Empty when there is neither it nor a home.
std::string ConfigDirectory(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  return home.empty() ? std::string() : home + "/.config";
}

}  // namespace

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, hence the fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with `found` null, so both are tested. The
  // entry's strings lie in `buffer`, so the path must be copied into the result before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_dir != nullptr ? found->pw_dir : "";
}

std::optional<std::string> FindUserDirectory(std::string_view text, std::string_view name,
                                             std::string_view home) {
  const std::string key = "XDG_" + AsciiUpper(name) + "_DIR";
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Assigned only on success: a later malformed line for the key leaves the earlier value
    // standing.
    if (auto value = LineValue(line, key, home)) found = std::move(value);
    // A last line without LF has `end` at npos, where end + 1 would wrap to 0 and the loop would
    // never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return found;
}

std::string GetUserDirectory(std::string_view name) {
  const std::string home = HomeDirectory();
  const std::string config = ConfigDirectory(home);
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
  if (!in) {
    const bool desktop = EqualsNoCase(name, "DESKTOP") && !home.empty();
    if (!desktop) return {};
    return (home.back() == '/' ? home : home + "/") + "Desktop";
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return FindUserDirectory(text, name, home).value_or(std::string());
}

}  // namespace platform
