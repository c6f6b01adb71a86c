// REXX entries of played keys and mouse events.
#include <cstring>

#include "frame/attach.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "platform/text.h"
#include "platform/window.h"
#include "windows/input.h"
#include "windows/windows.h"

namespace {

// The title field runs up to the handle: 1066 + 1024 = 2090. That offset is no multiple of 4, so
// the handle is copied bytewise.
constexpr std::size_t kCoordTitleOffset = 1066;
constexpr std::size_t kCoordTitleSize = 1024;
constexpr std::size_t kCoordHandleOffset = 2090;

// The coordinate window in the shared hook block, copied in and out whole
// as every user of the block does.
void StoreCoordinateWindow(platform::HWND window, std::string_view title) {
  // Clearing the whole title field first removes the rest of a longer earlier title and leaves a
  // zero after the new one, which is cut at 1023 bytes.
  void* block = frame::Shared().hook_block;
  if (block == nullptr) return;
  char copy[frame::kHookBlockSize];
  std::memcpy(copy, block, sizeof copy);
  std::memset(copy + kCoordTitleOffset, 0, kCoordTitleSize);
  if (!title.empty())
    std::memcpy(copy + kCoordTitleOffset, title.data(), std::min(title.size(), kCoordTitleSize - 1));
  const std::uint32_t handle = window;
  std::memcpy(copy + kCoordHandleOffset, &handle, sizeof handle);
  std::memcpy(block, copy, sizeof copy);
}

}  // namespace

// Texts over 1023 characters are typed whole.
KORVAN_FUNCTION(sendwindowtext, {.min_args = 2, .max_args = frame::kAnyCount, .whole = frame::WholeArg(2)}) {
  // Handle 0 types without activating a window.
  windows::SendWindowText(static_cast<platform::HWND>(frame::ParseLong(args[0])), args[1]);
  return "0";
}

KORVAN_FUNCTION(setcapslockon, {.min_args = 0, .max_args = 0}) {
  windows::SetCapsLock(true);
  return "0";
}

KORVAN_FUNCTION(setcapslockoff, {.min_args = 0, .max_args = 0}) {
  windows::SetCapsLock(false);
  return "0";
}

KORVAN_FUNCTION(sendmouseevent, {.min_args = 1, .max_args = 3}) {
  // A position needs both x and y, so two arguments are refused.
  if (args.count() == 2) return frame::Reply::Incorrect();
  const windows::MouseRequest request = windows::ParseMouseEvent(platform::AsciiUpper(args[0]));
  if (request.kind == windows::MouseRequest::kSetCursor) {
    windows::SetCursorUnderPointer(request.cursor);
    return "0";
  }
  std::int32_t position[2] = {0, 0};
  if (args.count() == 3) {
    position[0] = frame::ParseLong(args[1]);
    position[1] = frame::ParseLong(args[2]);
  }
  // A null position tells SendMouseEvent to start from the pointer's current place instead of a
  // given point.
  windows::SendMouseEvent(request, args.count() == 3 ? position : nullptr);
  return "0";
}

// An empty title clears the stored window and answers "0". A title that finds no window clears it
// too, but answers "1", so an earlier window does not stay in force after a failed call.
KORVAN_FUNCTION(setcoordwindow, {.min_args = 1, .max_args = 1}) {
  if (args[0].empty()) {
    StoreCoordinateWindow(0, "");
    return "0";
  }
  const platform::HWND found = windows::FindWindowByTitle(args[0], "");
  const bool ok = found != 0 && platform::IsWindow(found);
  StoreCoordinateWindow(ok ? found : 0, ok ? std::string_view(args[0]) : std::string_view());
  return ok ? "0" : "1";
}
