// REXX entries of window lookup and control. Handles are written as signed
// 32-bit decimals; a handle that is not a window makes the platform calls
// fail quietly, so most functions still answer "0".
#include <string>
#include <vector>

#include "files/names.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "frame/stem_writer.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/window.h"
#include "windows/windows.h"

namespace {

using platform::HWND;

// TITLE and HWND: the tail families of each listed window.
constexpr std::size_t kListFamilies = 2;
// X, Y, CX, CY and SHOW.
constexpr std::size_t kPositionFamilies = 5;

HWND ReadHandle(const std::string& text) { return static_cast<HWND>(frame::ParseLong(text)); }

// Handles with the top bit set come out negative: 0x80000001 is written as -2147483647. A search
// without a match gives "0".
std::string FormatHandle(HWND window) { return std::to_string(static_cast<std::int32_t>(window)); }

// The tail joins family and number, so item 3 of TITLE has the tail TITLE.3.
std::string ListTail(std::string_view stem, std::string_view family, std::int16_t item) {
  return frame::StemTailName(stem, std::string(family) + "." + std::to_string(item));
}

// CREATE_ALWAYS empties an existing file, so nothing of a longer earlier content remains. A file
// that cannot be opened is skipped without a word to the caller.
void WriteWindowFile(const std::string& name, const std::string& text) {
  using namespace platform;
  const HANDLE file = CreateFile(name, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  WriteAll(file, text);
  SetEndOfFile(file);
  CloseHandle(file);
}

// The file's whole content, when all of it could be read.
std::optional<std::string> ReadWindowFile(const std::string& name) {
  using namespace platform;
  const HANDLE file = CreateFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> content;
  const std::uint32_t size = GetFileSize(file, nullptr);
  // INVALID_FILE_SIZE marks a failed size query and must not be used as a length for the buffer.
  if (size != INVALID_FILE_SIZE) {
    std::string bytes(size, '\0');
    std::uint32_t read = 0;
    // A short read counts as failure, so the caller gets the whole content or nothing, never a
    // part.
    if (ReadFile(file, bytes.data(), size, &read) && read == size) content = std::move(bytes);
  }
  CloseHandle(file);
  return content;
}

}  // namespace

// The one argument serves twice: upper-cased, it is the stem that receives the list and also the
// title prefix that selects the windows.
KORVAN_FUNCTION(toplevelwindowlist, {.min_args = 1, .max_args = 1}) {
  const std::string stem = platform::AsciiUpper(args[0]);
  // Set before the search, so the count is 0 when no window matches.
  frame::SetVar(frame::StemCountName(stem), "0");
  std::int16_t count = 0;  // the original's 16-bit counter
  windows::WindowSearch search;
  search.titlePrefix = stem;
  // Runs for each window listed and writes the new count together with that window's title and
  // handle, so the count agrees with the items written so far. The lambda refers to locals of this
  // function and must not be called after it returns.
  search.list = [&](HWND window, const std::string& upper_text) {
    count = static_cast<std::int16_t>(count + 1);
    frame::SetItemVariables({{frame::StemCountName(stem), std::to_string(count)},
                             {ListTail(stem, "TITLE", count), upper_text},
                             {ListTail(stem, "HWND", count), FormatHandle(window)}},
                            kListFamilies);
  };
  windows::FindTopLevelWindow(search);
  return "0";
}

KORVAN_FUNCTION(getwindow, {.min_args = 1, .max_args = 2}) {
  return FormatHandle(windows::FindWindowByTitle(args[0], args[1]));
}

// Both prefixes are upper-cased before the search, and needChild asks for a window that has a
// matching child. The search leaves its result in foundHandle.
KORVAN_FUNCTION(getwindowwithchild, {.min_args = 2, .max_args = 2}) {
  windows::WindowSearch search;
  search.titlePrefix = platform::AsciiUpper(args[0]);
  search.childPrefix = platform::AsciiUpper(args[1]);
  search.needChild = true;
  windows::FindTopLevelWindow(search);
  return FormatHandle(search.foundHandle);
}

// Only handle 0 answers "1". For any other handle the move is attempted and the answer is "0",
// whatever comes of it.
KORVAN_FUNCTION(setwindowpos, {.min_args = 2, .max_args = 2}) {
  const HWND window = ReadHandle(args[0]);
  if (window == 0) return "1";
  const std::string& stem = args[1];
  std::string x, y, cx, cy, show;
  frame::FetchVar(frame::StemTailName(stem, "X"), x);
  frame::FetchVar(frame::StemTailName(stem, "Y"), y);
  frame::FetchVar(frame::StemTailName(stem, "CX"), cx);
  frame::FetchVar(frame::StemTailName(stem, "CY"), cy);
  frame::FetchVar(frame::StemTailName(stem, "SHOW"), show);
  const std::int32_t left = frame::ParseLong(x), top = frame::ParseLong(y);
  // The stem holds sizes but the call takes edges, in the order left, right, top, bottom: X 100
  // with CX 300 gives a right edge of 400.
  windows::ApplyWindowRect(window, left, left + frame::ParseLong(cx), top,
                           top + frame::ParseLong(cy), platform::AsciiUpper(show));
  return "0";
}

// The counterpart of setwindowpos, with the same five tails. Edges are turned back into sizes, so
// left 100 and right 400 give 300 for CX, and each number passes through SignExtend16 before it is
// written.
KORVAN_FUNCTION(getwindowpos, {.min_args = 2, .max_args = 2}) {
  const HWND window = ReadHandle(args[0]);
  if (window == 0) return "1";
  const std::string& stem = args[1];
  const windows::WindowRect rect = windows::QueryWindowRect(window);
  auto value = [](std::int32_t v) { return std::to_string(windows::SignExtend16(v)); };
  frame::SetItemVariables({{frame::StemTailName(stem, "X"), value(rect.left)},
                           {frame::StemTailName(stem, "Y"), value(rect.top)},
                           {frame::StemTailName(stem, "CX"), value(rect.right - rect.left)},
                           {frame::StemTailName(stem, "CY"), value(rect.bottom - rect.top)},
                           {frame::StemTailName(stem, "SHOW"), rect.show}},
                          kPositionFamilies);
  return "0";
}

KORVAN_FUNCTION(getforegroundwindow, {.min_args = 0, .max_args = 0}) {
  return FormatHandle(platform::GetForegroundWindow());
}

// With two arguments the window is searched by the title prefix in the second and the first is not
// read; with one, that argument is the handle.
KORVAN_FUNCTION(setforegroundwindow, {.min_args = 1, .max_args = 2}) {
  HWND window = 0;
  if (args.count() == 2) {
    windows::WindowSearch search;
    search.titlePrefix = platform::AsciiUpper(args[1]);
    windows::FindTopLevelWindow(search);
    window = search.foundHandle;
  } else {
    window = ReadHandle(args[0]);
  }
  // Covers a search without a match as well as a handle whose window is gone.
  if (window == 0 || !platform::IsWindow(window)) return "1";
  return platform::SetForegroundWindow(window) ? "0" : "1";
}

// Answers with the title itself, or with "1" when the handle is 0 or no window.
KORVAN_FUNCTION(getwindowtitle, {.min_args = 1, .max_args = 1}) {
  const HWND window = ReadHandle(args[0]);
  if (window == 0 || !platform::IsWindow(window)) return "1";
  return platform::GetWindowText(window);
}

// The handle is checked first, so "0" means that a window was there to receive the title, not that
// the change was confirmed.
KORVAN_FUNCTION(setwindowtitle, {.min_args = 2, .max_args = 2}) {
  const HWND window = ReadHandle(args[0]);
  if (window == 0 || !platform::IsWindow(window)) return "1";
  platform::SetWindowText(window, args[1]);
  return "0";
}

KORVAN_FUNCTION(getwindowvariable, {.min_args = 2, .max_args = 2}) {
  const std::string name = platform::AsciiUpper(args[1]);
  // Emptied first, so that with handle 0 the variable does not keep an older value that could pass
  // for the window's text.
  frame::SetVar(name, "");
  const HWND window = ReadHandle(args[0]);
  if (window != 0) frame::SetVar(name, platform::GetWindowText(window));
  return "0";
}

// Answers "0" in every case. With handle 0 or a name that does not resolve, no file is created or
// emptied.
KORVAN_FUNCTION(getwindowfile, {.min_args = 2, .max_args = 2}) {
  const std::string name = files::ResolveFileName(args[1], files::ResolveMode::kForWriting);
  const HWND window = ReadHandle(args[0]);
  if (window != 0 && !name.empty()) WriteWindowFile(name, platform::GetWindowText(window));
  return "0";
}

// The window's text is cleared before the file is looked up, so a missing or unreadable file
// leaves the window empty and the answer is still "0". Moving the clearing behind the read would
// keep the old text in those cases.
KORVAN_FUNCTION(sendwindowfile, {.min_args = 2, .max_args = 2}) {
  const HWND window = ReadHandle(args[0]);
  platform::SetWindowText(window, "");
  if (window == 0) return "0";
  const std::string name =
      files::ResolveFileName(args[1], files::ResolveMode::kExisting, files::Search::kAlsoPath);
  if (name.empty()) return "0";
  // An empty optional means the read failed; an empty string is valid content and is set like any
  // other.
  if (const std::optional<std::string> content = ReadWindowFile(name))
    platform::SetWindowText(window, *content);
  return "0";
}
