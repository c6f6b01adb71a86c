#pragma once
// The XDG user directories (the desktop, documents, downloads, ...) as the
// user's desktop environment records them in user-dirs.dirs.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $HOME, else the home directory of the user's password entry; empty when
// neither names one.
std::string HomeDirectory();

// The user directory of the key XDG_<name>_DIR, `name` being one of
// DESKTOP, DOCUMENTS, DOWNLOAD, MUSIC, PICTURES, VIDEOS, TEMPLATES or
// PUBLICSHARE (any case), read from $XDG_CONFIG_HOME/user-dirs.dirs, or
// ~/.config/user-dirs.dirs, with $HOME expanded. Empty when the file does
// not name it. Only when there is no such file at all does DESKTOP fall back
// to ~/Desktop, the directory desktops have always used. Whether the
// directory exists is not looked at.
std::string GetUserDirectory(std::string_view name);

// The directory that the text of a user-dirs.dirs file gives the key
// XDG_<name>_DIR, read as the desktops' own lookup reads it: the last line
// for the key wins; its value is double-quoted, a backslash takes the next
// character literally, and it begins either with "$HOME" (replaced by
// `home`) or with "/". Nothing when no usable line names the key.
std::optional<std::string> FindUserDirectory(std::string_view text, std::string_view name,
                                             std::string_view home);

}  // namespace platform
