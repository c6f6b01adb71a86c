#pragma once
// Window lookup and control: the search by title and child text, and the
// position conversion, shared by the window functions, keystrokes, the
// mouse, scripts and watchers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace windows {

using platform::HWND;

// Bytes of a window's text that are read for matching and listing.
inline constexpr std::size_t kTextLimit = 1023;

// The text as matched: its first kTextLimit bytes, ASCII upper-cased.
std::string MatchText(std::string_view text);

// The matching rule: the upper-cased text begins with the whole upper-cased
// prefix; an empty prefix matches only an empty text.
bool MatchesPrefix(std::string_view upper_text, std::string_view upper_prefix);

// The request and answer of one search. With `list` set the search runs in
// listing mode: every top-level window with a text is handed to it.
struct WindowSearch {
  std::string titlePrefix;                 // upper-cased
  std::optional<std::string> childPrefix;  // upper-cased
  HWND foundHandle = 0;
  std::function<void(HWND window, const std::string& upper_text)> list;
  bool needChild = false;
};

void FindTopLevelWindow(WindowSearch& search);
// Sets foundHandle to the first child of `parent` matching childPrefix;
// leaves it as it is when none does.
void FindChildWindow(HWND parent, WindowSearch& search);
// The top-level window whose title begins with `title` or, with a child
// text that is not empty, its matching child (the window itself when no
// child matches); 0 when no title matches.
HWND FindWindowByTitle(std::string_view title, std::string_view child);

// A rectangle in the package's screen coordinates (origin top left).
struct WindowRect {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
  std::string show;  // HIDDEN, MINIMIZED, MAXIMIZED or NORMAL
};

// The original's rectangle (origin bottom left) in package coordinates,
// and back, for a screen `height` pixels high.
WindowRect FromSystemRect(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                          std::int32_t height);
platform::SWP ToSystemRect(std::int32_t left, std::int32_t right, std::int32_t top,
                           std::int32_t bottom, std::int32_t height);
// The show word of a position record's flags: HIDDEN first, then
// MINIMIZED, MAXIMIZED, else NORMAL.
std::string ShowWord(std::uint32_t flags);
// The flags that `show` gives for a window that is (or is not) minimised
// or maximised now.
std::uint32_t ShowFlags(std::string_view show, bool minimized_or_maximized);
// A value reported by getwindowpos: cut to 16 bits and sign-extended.
std::int32_t SignExtend16(std::int32_t value);

WindowRect QueryWindowRect(HWND window);
void ApplyWindowRect(HWND window, std::int32_t left, std::int32_t right, std::int32_t top,
                     std::int32_t bottom, std::string_view show);

}  // namespace windows
