// Starting and ending a capture, and taking the last mouse event back.
#include <cstring>
#include <memory>

#include "files/lines.h"
#include "files/names.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hook.h"
#include "platform/text.h"
#include "platform/window.h"
#include "windows/capture.h"

namespace windows {
namespace {

// One of these two waits in the block's prefix field until the first recorded key, so that the
// program sets Caps Lock as it was at the start before it types.
constexpr const char* kCapsOnLine = "f=setcapslockon()\r\n";
constexpr const char* kCapsOffLine = "f=setcapslockoff()\r\n";

// Empties the file, or keeps it for appending; false when it cannot be
// opened.
bool PrepareCaptureFile(const std::string& full, bool append) {
  using namespace platform;
  // Either way the file is opened and not created, so it has to exist by now.
  const HANDLE file = CreateFile(full, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 append ? OPEN_EXISTING : TRUNCATE_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  SetFilePointerEx(file, 0, nullptr, append ? FILE_END : FILE_BEGIN);
  // Cuts at the current position: nothing is lost when appending, everything is when starting
  // over.
  SetEndOfFile(file);
  CloseHandle(file);
  return true;
}

void ResetCaptureFields(HookBlock& block, const std::string& full) {
  SetBlockText(block, kCaptureFileOffset, kCaptureFileSize, full);
  std::int32_t x = 0, y = 0;
  platform::GetCursorPos(&x, &y);
  // Starting from the real pointer position means that a first click made without moving gets no
  // move line.
  SetBlockU32(block, kLastPositionOffset, static_cast<std::uint32_t>(x));
  SetBlockU32(block, kLastPositionOffset + 4, static_cast<std::uint32_t>(y));
  int zone = 0;
  const platform::SYSTEMTIME now = platform::GetLocalTime(zone);
  std::memcpy(block.data() + kLastTimeOffset, &now, sizeof now);
  SetBlockU32(block, kTextRunOffset, 0);
  // Suppresses the pause before the first recorded event; JournalRecord clears the flag then.
  SetBlockU32(block, kNoPauseOffset, 1);
  SetBlockU32(block, kReservedStartOffset, 0);
  SetBlockText(block, kPrefixOffset, kPrefixSize,
               platform::CapsLockOn() ? kCapsOnLine : kCapsOffLine);
  block[kLastKeyOffset] = block[kLastKeyOffset + 1] = 0;
}

JournalEvent ToJournalEvent(const platform::RecordedEvent& e) {
  using Kind = platform::RecordedEvent::Kind;
  JournalEvent out;
  // Indexed by button number: 1 left, 2 middle, 3 right. Adding one to the entry gives the up
  // message.
  static constexpr std::uint32_t kDown[] = {0, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
  switch (e.kind) {
    case Kind::kKeyDown: out.message = WM_KEYDOWN; break;
    case Kind::kKeyUp: out.message = WM_KEYUP; break;
    case Kind::kButtonDown: out.message = kDown[e.button]; break;
    case Kind::kButtonUp: out.message = kDown[e.button] + 1; break;
    case Kind::kMotion: out.message = WM_MOUSEMOVE; break;
  }
  out.paramL = e.vk;
  // Packs both coordinates as JournalRecord unpacks them: x 100 and y 50 become 0x00320064.
  out.paramH = (static_cast<std::uint32_t>(e.y & 0xFFFF) << 16) | (e.x & 0xFFFF);
  out.time = e.server_time;
  out.character = e.character;
  out.shift = e.shift;
  out.caps = e.caps;
  return out;
}

platform::RecordCallbacks JournalCallbacks() {
  // Shared by the started and event callbacks, which keep it alive for as long as either exists.
  // The started callback has to run first, or times would be measured from zero.
  auto clock = std::make_shared<CaptureClock>();
  platform::RecordCallbacks callbacks;
  callbacks.started = [clock](std::uint32_t server_time) {
    clock->start_server = clock->last_server = server_time;
    clock->start_local_ms = LocalNowMilliseconds();
  };
  callbacks.event = [clock](const platform::RecordedEvent& e) {
    // The block is copied in afresh for each event, so a coordinate window set meanwhile takes
    // effect.
    HookBlock block = CopyBlockIn();
    JournalRecord(block, *clock, ToJournalEvent(e));
    CopyBlockOut(block);
  };
  callbacks.ended = [] {};
  return callbacks;
}

}  // namespace

// Closes a capture recorded in the block, checks that recording is possible, prepares the file,
// fills the block and only then starts the hook. Each failure on the way answers "1".
std::string StartEventsCapture(std::string name) {
  HookBlock block = CopyBlockIn();
  if (const std::uint32_t window = BlockU32(block, kHookWindowOffset); window != 0)
    platform::CloseHookWindow(window);
  // A refused capture touches no file.
  if (!platform::CanRecord()) return "1";
  const bool append = files::SplitAppendMarker(name);
  const std::string planned = files::WritingName(name);
  // The field needs room for a closing NUL, so 511 bytes fit and 512 do not; SetBlockText would
  // silently cut a longer name. The planned name is checked before anything is opened.
  if (planned.empty() || planned.size() >= kCaptureFileSize) return "1";
  const std::string full = files::ResolveFileName(name, files::ResolveMode::kForWriting);
  if (full.empty() || full.size() >= kCaptureFileSize || !PrepareCaptureFile(full, append))
    return "1";
  block = CopyBlockIn();
  ResetCaptureFields(block, full);
  // Has to precede the start of the hook, because the event callback reads the file name and state
  // from the shared block.
  CopyBlockOut(block);
  const std::uint32_t handle = platform::StartRecordHook(JournalCallbacks());
  if (handle == 0) return "1";
  // Events may have changed the block since the hook started, so it is copied in again and only
  // the two handle fields are set.
  block = CopyBlockIn();
  SetBlockU32(block, kHookWindowOffset, handle);
  SetBlockU32(block, kHookHandleOffset, handle);
  CopyBlockOut(block);
  return "0";
}

void StopEventsCapture() {
  const HookBlock block = CopyBlockIn();
  if (const std::uint32_t window = BlockU32(block, kHookWindowOffset); window != 0)
    platform::CloseHookWindow(window);
}

namespace {

// Cuts the file at its last line when that line contains one of the words
// (upper-cased); key lines are never cut, whatever their text.
bool CutLastLineWith(const std::string& file, std::initializer_list<std::string_view> words) {
  // Index -1 asks for the last line; its start offset is where the file is cut below.
  const files::LocatedLine line =
      files::LocateLine(files::kPlainMode, file, -1, files::LineRead::kText, files::Report::kQuiet);
  if (!line.found) return false;
  const std::string upper = platform::AsciiUpper(line.text);
  if (upper.starts_with("F=SENDWINDOWTEXT(")) return false;
  bool matches = false;
  for (const std::string_view word : words) matches = matches || upper.find(word) != upper.npos;
  if (!matches) return false;
  using namespace platform;
  const HANDLE handle = CreateFile(file, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool cut = SetFilePointerEx(handle, static_cast<std::int64_t>(line.start), nullptr, FILE_BEGIN) &&
                   SetEndOfFile(handle);
  CloseHandle(handle);
  return cut;
}

}  // namespace

// Undoes the lines in the reverse of the order WriteLines puts them: event, then move, then pause.
// Each step looks at whatever line is last by then and leaves it if it does not match, so an event
// written without a move or pause line works too. After a pause, a move and an LCLICK line, all
// three go.
void RemoveLastEvent(const std::string& name) {
  const std::string file = files::ResolveFileName(name, files::ResolveMode::kExisting);
  if (file.empty()) return;
  CutLastLineWith(file, {"SENDMOUSEEVENT"});
  CutLastLineWith(file, {"ABSOLUTE MOVE", "RELWINDOW MOVE"});
  CutLastLineWith(file, {"PAUSE"});
}

}  // namespace windows
