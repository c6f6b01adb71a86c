/*
 * Finds windows by upper-cased text prefix and converts window positions between a bottom-left and
 * a top-left origin. A search passes one WindowSearch through the top-level scan and the child
 * scan, which both report by overwriting foundHandle. Reading and setting a position both use the
 * screen height for the flip and the window's restore words for the rectangle it has when neither
 * minimized nor maximized.
 */
#include "windows/windows.h"

#include <vector>

#include "platform/text.h"

namespace windows {
namespace {

constexpr std::uint32_t kMinimizedOrMaximized = platform::SWP_MINIMIZE | platform::SWP_MAXIMIZE;

}  // namespace

std::string MatchText(std::string_view text) {
  // The cut comes before matching, so a prefix longer than kTextLimit can match no window.
  return platform::AsciiUpper(text.substr(0, kTextLimit));
}

bool MatchesPrefix(std::string_view upper_text, std::string_view upper_prefix) {
  // Without this case an empty prefix would match every text, since the comparison below would be
  // between two empty strings.
  if (upper_prefix.empty()) return upper_text.empty();
  return upper_text.substr(0, upper_prefix.size()) == upper_prefix;
}

void FindChildWindow(HWND parent, WindowSearch& search) {
  if (!search.childPrefix) return;
  // A frame window keeps its contents under its client window, so the children are read there; a
  // window without one is searched directly.
  const HWND client = platform::WinWindowFromID(parent, platform::FID_CLIENT);
  const std::vector<HWND> children = platform::ChildWindows(client != 0 ? client : parent);
  const std::vector<std::optional<std::string>> texts =
      platform::WindowTexts(children, kTextLimit);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (texts[i] && MatchesPrefix(MatchText(*texts[i]), *search.childPrefix)) {
      search.foundHandle = children[i];
      return;
    }
  }
}

void FindTopLevelWindow(WindowSearch& search) {
  const std::vector<HWND> windows = platform::TopLevelWindows();
  // All titles in one go: a window that vanished since the list was read
  // has none and drops out.
  const std::vector<std::optional<std::string>> texts = platform::WindowTexts(windows, kTextLimit);
  // An empty child prefix counts as no child condition, so the title alone decides.
  const bool with_child = search.needChild && search.childPrefix && !search.childPrefix->empty();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!texts[i]) continue;
    const std::string text = MatchText(*texts[i]);
    if (search.list && !text.empty()) {
      search.list(windows[i], text);
      continue;
    }
    if (!MatchesPrefix(text, search.titlePrefix)) continue;
    if (!with_child) {
      search.foundHandle = windows[i];
      return;
    }
    // FindChildWindow reports only through foundHandle, so a changed value means a child matched.
    // The child's handle is then replaced by that of its top-level window.
    const HWND before = search.foundHandle;
    FindChildWindow(windows[i], search);
    if (search.foundHandle != before) {
      search.foundHandle = windows[i];
      return;
    }
  }
}

HWND FindWindowByTitle(std::string_view title, std::string_view child) {
  WindowSearch search;
  search.titlePrefix = platform::AsciiUpper(title);
  std::string child_prefix = platform::AsciiUpper(child);
  // Left unset when empty, which skips the child step; a set but empty prefix would pick the first
  // child with no text.
  if (!child_prefix.empty()) search.childPrefix = std::move(child_prefix);
  FindTopLevelWindow(search);
  // needChild stays false, so the title scan stopped at the first match and only that window's
  // children are tried.
  if (search.foundHandle != 0 && search.childPrefix) FindChildWindow(search.foundHandle, search);
  return search.foundHandle;
}

WindowRect FromSystemRect(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                          std::int32_t height) {
  // With height 768, y 100 and cy 200, top is 468 and bottom 668; ToSystemRect turns these back
  // into y 100 and cy 200.
  return {x, x + cx, height - y - cy, height - y, {}};
}

platform::SWP ToSystemRect(std::int32_t left, std::int32_t right, std::int32_t top,
                           std::int32_t bottom, std::int32_t height) {
  platform::SWP rect;
  rect.x = left;
  rect.cx = right - left;
  rect.y = height - bottom;
  rect.cy = bottom - top;
  return rect;
}

std::string ShowWord(std::uint32_t flags) {
  if (flags & platform::SWP_HIDE) return "HIDDEN";
  if (flags & platform::SWP_MINIMIZE) return "MINIMIZED";
  if (flags & platform::SWP_MAXIMIZE) return "MAXIMIZED";
  return "NORMAL";
}

std::uint32_t ShowFlags(std::string_view show, bool minimized_or_maximized) {
  using namespace platform;
  if (show == "HIDDEN") return SWP_HIDE;
  if (show == "MINIMIZED") return SWP_MINIMIZE | SWP_SHOW;
  if (show == "MAXIMIZED") return SWP_MAXIMIZE | SWP_SHOW;
  // SWP_RESTORE comes without size and move flags, so the new rectangle reaches the window through
  // the restore words that ApplyWindowRect sets beforehand.
  return minimized_or_maximized ? SWP_RESTORE | SWP_SHOW : SWP_SIZE | SWP_MOVE | SWP_SHOW;
}

std::int32_t SignExtend16(std::int32_t value) {
  // 65535 gives -1, and 70000 loses its high bits and gives 4464.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

WindowRect QueryWindowRect(HWND window) {
  platform::SWP position;
  platform::WinQueryWindowPos(window, &position);
  std::int32_t x = position.x, y = position.y, cx = position.cx, cy = position.cy;
  // The current position is then that of the minimized or maximized state, so the restore words
  // supply the rectangle instead. This also holds for a hidden window, whose show word is still
  // HIDDEN.
  if (position.fl & kMinimizedOrMaximized) {
    x = platform::WinQueryWindowUShort(window, platform::QWS_XRESTORE);
    y = platform::WinQueryWindowUShort(window, platform::QWS_YRESTORE);
    cx = platform::WinQueryWindowUShort(window, platform::QWS_CXRESTORE);
    cy = platform::WinQueryWindowUShort(window, platform::QWS_CYRESTORE);
  }
  WindowRect rect =
      FromSystemRect(x, y, cx, cy, platform::WinQuerySysValue(platform::SV_CYSCREEN));
  rect.show = ShowWord(position.fl);
  return rect;
}

void ApplyWindowRect(HWND window, std::int32_t left, std::int32_t right, std::int32_t top,
                     std::int32_t bottom, std::string_view show) {
  platform::SWP now;
  platform::WinQueryWindowPos(window, &now);
  const platform::SWP rect =
      ToSystemRect(left, right, top, bottom, platform::WinQuerySysValue(platform::SV_CYSCREEN));
  // Any unknown word counts as normal, matching the fall-through in ShowFlags.
  const bool normal_word = show != "HIDDEN" && show != "MINIMIZED" && show != "MAXIMIZED";
  if (normal_word)
    platform::WinSetRestoreWords(
        window, {static_cast<std::uint16_t>(rect.x), static_cast<std::uint16_t>(rect.y),
                 static_cast<std::uint16_t>(rect.cx), static_cast<std::uint16_t>(rect.cy)});
  platform::WinSetWindowPos(window, 0, rect.x, rect.y, rect.cx, rect.cy,
                            ShowFlags(show, (now.fl & kMinimizedOrMaximized) != 0));
}

}  // namespace windows
