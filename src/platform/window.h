#pragma once
// The window interface of the original system, over X11: a handle is an X
// window id, the desktop is the root window, and positions are given with
// the origin at the bottom left of the screen, as the original keeps them,
// so that the package's own conversion yields top-left screen coordinates.
//
// Every call opens $DISPLAY on first use and shares one connection with
// the other threads. Without a display, or after the server went away,
// each call fails at once (0, false, empty), and the next call connects
// again. A handle that is not a window, or one that vanishes meanwhile,
// makes the call fail the same way; no X error ever ends the process.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using HWND = std::uint32_t;

// The position record of WinQueryWindowPos and the flags of WinSetWindowPos.
struct SWP {
  std::uint32_t fl = 0;
  std::int32_t cy = 0;
  std::int32_t cx = 0;
  std::int32_t y = 0;
  std::int32_t x = 0;
  HWND hwndInsertBehind = 0;
  HWND hwnd = 0;
};
inline constexpr std::uint32_t SWP_SIZE = 0x0001;
inline constexpr std::uint32_t SWP_MOVE = 0x0002;
inline constexpr std::uint32_t SWP_SHOW = 0x0008;
inline constexpr std::uint32_t SWP_HIDE = 0x0010;
inline constexpr std::uint32_t SWP_MINIMIZE = 0x0400;
inline constexpr std::uint32_t SWP_MAXIMIZE = 0x0800;
inline constexpr std::uint32_t SWP_RESTORE = 0x1000;

// The window words of the restore rectangle (in the window's property
// _KORVAN_RESTORE), 16 bits each.
inline constexpr int QWS_XRESTORE = 12;
inline constexpr int QWS_YRESTORE = 14;
inline constexpr int QWS_CXRESTORE = 16;
inline constexpr int QWS_CYRESTORE = 18;

// WinWindowFromID: there are no frame controls, so FID_CLIENT gives 0.
inline constexpr std::uint16_t FID_CLIENT = 0x8008;
HWND WinWindowFromID(HWND parent, std::uint16_t id);

// WinQuerySysValue of the desktop: the screen's current size.
inline constexpr int SV_CXSCREEN = 20;
inline constexpr int SV_CYSCREEN = 21;
std::int32_t WinQuerySysValue(int index);
// GetSystemMetrics(SM_CYCAPTION): the top frame extent a window manager
// gives its windows; 0 without one.
inline constexpr int SM_CYCAPTION = 4;
std::int32_t GetSystemMetrics(int index);

// The desktop's children, front first: the window manager's client
// windows (then the withdrawn ones, so that a hidden window can be found
// and shown again) or, without one, the root's children that are not
// override-redirect. The window manager's own windows are never listed.
std::vector<HWND> TopLevelWindows();
// A window's immediate children, front first.
std::vector<HWND> ChildWindows(HWND parent);

// The texts of several windows, fetched together, each cut at `limit`
// bytes; nullopt for one that is not a window (any more).
std::vector<std::optional<std::string>> WindowTexts(const std::vector<HWND>& windows,
                                                    std::size_t limit);
// GetWindowText of the whole text; empty when there is none.
std::string GetWindowText(HWND window);
// Sets the text; false when the window is not one.
bool SetWindowText(HWND window, std::string_view text);

bool WinQueryWindowPos(HWND window, SWP* position);
// Carries out the flags' changes and waits, at most a second, until the
// window shows them; false when the window is not one or did not follow.
bool WinSetWindowPos(HWND window, HWND behind, std::int32_t x, std::int32_t y, std::int32_t cx,
                     std::int32_t cy, std::uint32_t flags);
std::uint16_t WinQueryWindowUShort(HWND window, int index);
bool WinSetWindowUShort(HWND window, int index, std::uint16_t value);
// The four restore words at once (x, y, cx, cy), in one request.
bool WinSetRestoreWords(HWND window, const std::array<std::uint16_t, 4>& words);

bool IsWindow(HWND window);
// Not hidden, that is mapped or iconic.
bool IsWindowVisible(HWND window);
HWND GetForegroundWindow();
// True when the window became the active one within a second.
bool SetForegroundWindow(HWND window);
// The desktop for a top-level window, else the X parent; 0 for the root.
HWND GetParent(HWND window);
HWND GetDesktopWindow();
// The top-level client window that holds `window` (itself if it is one),
// never a window manager's frame; 0 when it is not a window.
HWND TopLevelAncestor(HWND window);
// The deepest window under a point of the screen (origin top left); 0
// off the screen or without a display.
HWND WindowFromPoint(std::int32_t x, std::int32_t y);
// The pointer's position on the screen (origin top left).
bool GetCursorPos(std::int32_t* x, std::int32_t* y);
// The class of WM_CLASS; empty when it has none.
std::string GetClassName(HWND window);

}  // namespace platform
