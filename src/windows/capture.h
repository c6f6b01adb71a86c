#pragma once
// Event capture: recorded key presses and clicks become lines of a REXX
// program (calls of sendmouseevent, sendwindowtext and pause) appended to
// a capture file, through the shared hook block that every process of the
// package copies in and out whole.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace windows {

inline constexpr std::size_t kHookBlockBytes = 2094;
using HookBlock = std::array<char, kHookBlockBytes>;

// Field offsets and sizes of the block.
inline constexpr std::size_t kCaptureFileOffset = 0;
inline constexpr std::size_t kCaptureFileSize = 512;
inline constexpr std::size_t kLastTimeOffset = 512;
inline constexpr std::size_t kLastPositionOffset = 528;
inline constexpr std::size_t kTextRunOffset = 536;
inline constexpr std::size_t kNoPauseOffset = 540;
inline constexpr std::size_t kReservedStartOffset = 544;
inline constexpr std::size_t kPrefixOffset = 548;
inline constexpr std::size_t kPrefixSize = 476;
inline constexpr std::size_t kLastKeyOffset = 1024;
inline constexpr std::size_t kHookWindowOffset = 1050;
inline constexpr std::size_t kHookHandleOffset = 1062;
inline constexpr std::size_t kCoordTitleOffset = 1066;
inline constexpr std::size_t kCoordTitleSize = 1024;
inline constexpr std::size_t kCoordHandleOffset = 2090;

HookBlock CopyBlockIn();
void CopyBlockOut(const HookBlock& block);
std::uint32_t BlockU32(const HookBlock& block, std::size_t offset);
void SetBlockU32(HookBlock& block, std::size_t offset, std::uint32_t value);
std::string BlockText(const HookBlock& block, std::size_t offset, std::size_t size);
// Cut to size - 1 bytes, the rest NUL.
void SetBlockText(HookBlock& block, std::size_t offset, std::size_t size, std::string_view text);

// Journal messages.
inline constexpr std::uint32_t WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_SYSKEYDOWN = 0x104,
                               WM_SYSKEYUP = 0x105, WM_MOUSEMOVE = 0x200,
                               WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202,
                               WM_RBUTTONDOWN = 0x204, WM_RBUTTONUP = 0x205,
                               WM_MBUTTONDOWN = 0x207, WM_MBUTTONUP = 0x208;

// The journal event record, with what the key typed at the level in force
// and the Shift and Caps Lock state as of the event.
struct JournalEvent {
  std::uint32_t message = 0;
  std::uint32_t paramL = 0;  // the virtual key in its low byte
  std::uint32_t paramH = 0;  // x in the low 16 bits, y in the high ones
  std::uint32_t time = 0;    // the server's milliseconds, wrapping at 2^32
  char32_t character = 0;
  bool shift = false, caps = false;
};

// The capture's clock: pauses are differences of server times, which
// never go negative; the local time kept in the block is the local clock
// at the context's start plus the server time since.
struct CaptureClock {
  std::uint32_t start_server = 0;
  std::int64_t start_local_ms = 0;  // milliseconds since the epoch, local
  std::uint32_t last_server = 0;
};

// The local clock, in milliseconds since the epoch.
std::int64_t LocalNowMilliseconds();

// The key-syntax text of one recorded key press: characters as the mapping
// gives them (a doubled quote, the brace tokens), named keys in braces.
std::string KeyToText(std::uint8_t vk, char32_t character, bool shift);

// Records one event into the block's capture file (the block copied in by
// the caller and out after).
void JournalRecord(HookBlock& block, CaptureClock& clock, const JournalEvent& event);

// The REXX functions' work.
std::string StartEventsCapture(std::string name);
void StopEventsCapture();
void RemoveLastEvent(const std::string& name);

}  // namespace windows

namespace platform {
class InputSession;
}

namespace windows {

// The playback hook's side: PlayProc hands out the block's one event and
// then the 0 that ends the list; the layer plays each event it is given.
inline constexpr int HC_GETNEXT = 1;
inline constexpr int HC_SKIP = 2;
inline constexpr std::size_t kHandedOutOffset = 1026;
inline constexpr std::size_t kIndexOffset = 1028;
inline constexpr std::size_t kMessageListOffset = 1030;
inline constexpr std::size_t kParamHOffset = 1038;
inline constexpr std::size_t kParamLOffset = 1042;
inline constexpr std::size_t kPlaybackReservedOffset = 1046;
// A key message with this virtual key types the character in paramH.
inline constexpr std::uint8_t kCharacterKey = 0xFF;

struct EventMsg {
  std::uint32_t message = 0, paramL = 0, paramH = 0, time = 0, hwnd = 0;
};

// Fills `event` for HC_GETNEXT (the wait before it in the result); for
// HC_SKIP steps on, and at the end of the list removes the hook (false
// in *installed).
std::int32_t PlayProc(int code, EventMsg* event, bool* installed);

// One playback cycle on the calling thread, queued on the session: the
// block is set for the message, and PlayProc asked for events until it
// removes the hook. The capture's hook fields are never touched.
void PlaybackCycle(platform::InputSession& session, std::uint32_t message, std::uint32_t paramL,
                   std::uint32_t paramH);

}  // namespace windows
