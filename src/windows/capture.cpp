/*
 * Turns one journal event at a time into REXX source lines at the end of the capture file.
 * JournalRecord filters the event, derives the lines from the hook block and the capture clock,
 * updates both and hands the lines to WriteLines; after a button release MergeClicks rewrites the
 * end of the file. The block is a plain byte array accessed at fixed offsets, and the state
 * carried from one event to the next lives there, so the caller has to copy it in before
 * JournalRecord and out afterwards.
 */
#include "windows/capture.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "files/lines.h"
#include "files/names.h"
#include "frame/attach.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hook.h"
#include "platform/text.h"
#include "windows/input.h"
#include "windows/keys.h"
#include "windows/windows.h"

namespace windows {

// The copies below move a whole HookBlock, so a size that differed from the shared block's would
// overrun it or leave part of it behind.
static_assert(kHookBlockBytes == frame::kHookBlockSize);

namespace {

// Without the shared block (it could not be opened), this process's own.
void* BlockMemory() {
  // Allocated once and never freed, so it stays valid until the process ends. It starts zeroed,
  // which reads as no hook window, no coordinate window and empty texts.
  static HookBlock& own = *new HookBlock{};
  void* shared = frame::Shared().hook_block;
  return shared != nullptr ? shared : own.data();
}

}  // namespace

HookBlock CopyBlockIn() {
  HookBlock block;
  std::memcpy(block.data(), BlockMemory(), block.size());
  return block;
}

void CopyBlockOut(const HookBlock& block) { std::memcpy(BlockMemory(), block.data(), block.size()); }

// Goes through memcpy because the block is a char array and some fields, such as the one at 1050,
// are not aligned for a 32-bit access.
std::uint32_t BlockU32(const HookBlock& block, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, block.data() + offset, sizeof value);
  return value;
}

void SetBlockU32(HookBlock& block, std::size_t offset, std::uint32_t value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}

std::string BlockText(const HookBlock& block, std::size_t offset, std::size_t size) {
  const char* start = block.data() + offset;
  // The length is bounded by the field, so a text that fills it without a NUL does not run into
  // the next field.
  return std::string(start, strnlen(start, size));
}

void SetBlockText(HookBlock& block, std::size_t offset, std::size_t size, std::string_view text) {
  // Clearing the whole field first removes the rest of a longer earlier text and supplies the
  // closing NUL; size must be at least 1.
  std::memset(block.data() + offset, 0, size);
  if (!text.empty()) std::memcpy(block.data() + offset, text.data(), std::min(text.size(), size - 1));
}

namespace {

constexpr std::uint32_t kPauseThresholdMs = 250;
constexpr std::int32_t kMoveSlack = 3;
constexpr std::uint8_t kVkReturn = 0x0D, kVkShift = 0x10, kVkAlt = 0x12, kVkCapital = 0x14;

// Each continuation byte carries six bits below a lead byte that tells the length: U+20AC becomes
// E2 82 AC.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

// Control characters fall through to the key's name, so Return is written by name. Shift is
// spelled out only for named keys, since a character already reflects it. A key with neither
// character nor name gives "", which RecordedKeyText takes as not recorded.
std::string KeyToText(std::uint8_t vk, char32_t character, bool shift) {
  if (vk == 0x20) return " ";
  if (character >= 0x20 && character != 0x7F) {
    if (character == '{') return "{{}";
    if (character == '}') return "{}}";
    if (character == '"') return "\"\"";
    return Utf8(character);
  }
  const KeyName* name = FindKeyByCode(vk);
  if (name == nullptr) return "";
  return (shift ? "{SHIFT}{" : "{") + std::string(name->name) + "}";
}

namespace {

platform::SYSTEMTIME LocalTimeAt(std::int64_t local_ms) {
  using namespace std::chrono;
  // The value is already local, so sys_time serves only as a calendar and no zone is applied.
  // Rounding down keeps the time of day non-negative even before 1970.
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(local_ms)));
  const year_month_day date(day);
  const milliseconds in_day = milliseconds(local_ms) - day.time_since_epoch();
  const hh_mm_ss clock(in_day);
  platform::SYSTEMTIME out;
  out.wYear = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  out.wMonth = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  out.wDayOfWeek = static_cast<std::uint16_t>(weekday(day).c_encoding());
  out.wDay = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  out.wHour = static_cast<std::uint16_t>(clock.hours().count());
  out.wMinute = static_cast<std::uint16_t>(clock.minutes().count());
  out.wSecond = static_cast<std::uint16_t>(clock.seconds().count());
  out.wMilliseconds = static_cast<std::uint16_t>(clock.subseconds().count());
  return out;
}

}  // namespace

std::int64_t LocalNowMilliseconds() {
  int zone_minutes = 0;
  // Called only for the zone offset, which is then added to the system clock: 60 minutes add
  // 3,600,000 ms.
  platform::GetLocalTime(zone_minutes);
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return now + std::int64_t{zone_minutes} * 60000;
}

namespace {

void SetLastTime(HookBlock& block, const platform::SYSTEMTIME& time) {
  // The time field runs from 512 to 528, where the last position begins, so a larger structure
  // would overwrite the position.
  static_assert(sizeof(platform::SYSTEMTIME) == 16);
  std::memcpy(block.data() + kLastTimeOffset, &time, sizeof time);
}

struct Position {
  std::int32_t x = 0, y = 0;
};

Position LastPosition(const HookBlock& block) {
  return {static_cast<std::int32_t>(BlockU32(block, kLastPositionOffset)),
          static_cast<std::int32_t>(BlockU32(block, kLastPositionOffset + 4))};
}

struct ButtonLines {
  std::uint32_t down_message;
  const char* down;
  const char* up;
  const char* click;
  const char* double_click;
};
constexpr ButtonLines kButtonLines[] = {
    {WM_LBUTTONDOWN, "LEFTDOWN", "LEFTUP", "LCLICK", "LDBLCLICK"},
    {WM_MBUTTONDOWN, "MIDDLEDOWN", "MIDDLEUP", "MCLICK", "MDBLCLICK"},
    {WM_RBUTTONDOWN, "RIGHTDOWN", "RIGHTUP", "RCLICK", "RDBLCLICK"}};

// Relies on each up message being its down message plus one (0x201 and 0x202 for the left button).
// Null means the message is no button event.
const ButtonLines* ButtonOf(std::uint32_t message) {
  for (const ButtonLines& lines : kButtonLines)
    if (message == lines.down_message || message == lines.down_message + 1) return &lines;
  return nullptr;
}

std::string MouseLine(std::string_view word) {
  return "f=sendmouseevent(\"" + std::string(word) + "\")\r\n";
}

// Inside a quoted REXX string two quotes stand for one, so the text survives being put between
// quotes.
std::string Doubled(std::string_view text, char quote) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}

// The move line to the event's position, against the coordinate window
// when one is set; a quote in its title is doubled.
std::string MoveLine(const HookBlock& block, Position at) {
  const platform::HWND coord = BlockU32(block, kCoordHandleOffset);
  if (coord == 0)
    return "f=sendmouseevent(\"ABSOLUTE MOVE \"," + std::to_string(at.x) + "," +
           std::to_string(at.y) + ")\r\n";
  std::int32_t wx = 0, wy = 0;
  // Makes the position relative to the window: with its origin at 100, 50, an event at 130, 70 is
  // written as 30, 20.
  WindowOrigin(coord, &wx, &wy);
  return "f=sendmouseevent(\"RELWINDOW MOVE " +
         Doubled(BlockText(block, kCoordTitleOffset, kCoordTitleSize), '"') + "\"," +
         std::to_string(at.x - wx) + "," + std::to_string(at.y - wy) + ")\r\n";
}

std::string ReadTail(platform::HANDLE file, std::uint64_t size, std::size_t count) {
  // A file shorter than the pattern yields what it has. A failed read yields an empty text, which
  // matches no pattern, so nothing is merged.
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, count));
  std::string tail(take, '\0');
  std::uint32_t read = 0;
  if (!platform::SetFilePointerEx(file, static_cast<std::int64_t>(size - take), nullptr,
                                  platform::FILE_BEGIN) ||
      !platform::ReadFile(file, tail.data(), static_cast<std::uint32_t>(take), &read))
    return {};
  tail.resize(read);
  return tail;
}

void ReplaceTail(platform::HANDLE file, std::uint64_t size, std::size_t length,
                 std::string_view line) {
  platform::SetFilePointerEx(file, static_cast<std::int64_t>(size - length), nullptr,
                             platform::FILE_BEGIN);
  platform::WriteAll(file, line);
  // The replacement is shorter than the text it covers, so the file must be cut where the write
  // stopped or old bytes would remain.
  platform::SetEndOfFile(file);
}

// After an UP line: a click and a down and up make a double click, a down
// and up make a click.
void MergeClicks(platform::HANDLE file, const ButtonLines& button) {
  std::uint64_t size = 0;
  if (!platform::GetFileSizeEx(file, &size)) return;
  const std::string down_up = MouseLine(button.down) + MouseLine(button.up);
  // The longer pattern is tested first because it also ends in the shorter one; otherwise LCLICK,
  // LEFTDOWN, LEFTUP would become two clicks instead of LDBLCLICK. A pause or move line in between
  // prevents the merge.
  const std::string click_down_up = MouseLine(button.click) + down_up;
  const std::string tail = ReadTail(file, size, click_down_up.size());
  if (tail.ends_with(click_down_up))
    ReplaceTail(file, size, click_down_up.size(), MouseLine(button.double_click));
  else if (tail.ends_with(down_up))
    ReplaceTail(file, size, down_up.size(), MouseLine(button.click));
}

// The parts of one event, gathered before the file is opened. WriteLines uses prefix and
// extends_run for keys only, pause and move for mouse events only.
struct Lines {
  std::string prefix, pause, move, event;
  bool key = false, extends_run = false;
};

void WriteLines(const HookBlock& block, const Lines& lines, const ButtonLines* up_button) {
  using namespace platform;
  const HANDLE file = CreateFile(BlockText(block, kCaptureFileOffset, kCaptureFileSize),
                                 GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return;  // the event is lost
  std::uint64_t end = 0;
  SetFilePointerEx(file, 0, &end, FILE_END);
  if (lines.key) {
    if (!lines.prefix.empty()) WriteAll(file, lines.prefix);
    // The previous text line ends in a quote, a bracket, CR and LF. Stepping back over those four
    // bytes continues its string, so "ab" followed by c becomes "abc" in one call. A pending
    // prefix forces a new line.
    if (lines.extends_run && lines.prefix.empty() && end >= 4) {
      SetFilePointerEx(file, -4, nullptr, FILE_END);
      WriteAll(file, lines.event + "\")\r\n");
    } else {
      WriteAll(file, "f=sendwindowtext(0,\"" + lines.event + "\")\r\n");
    }
  } else {
    WriteAll(file, lines.pause + lines.move + lines.event);
  }
  SetEndOfFile(file);
  if (up_button != nullptr) MergeClicks(file, *up_button);
  CloseHandle(file);
}

// The key press's text; false when it is not recorded (Shift, Caps Lock,
// AltGr and an auto-repeated Alt, keys that type nothing).
bool RecordedKeyText(const HookBlock& block, const JournalEvent& event, std::string* text) {
  const auto vk = static_cast<std::uint8_t>(event.paramL & 0xFF);
  // The last key takes two bytes; the two after it belong to the playback fields, so they are
  // masked off here and left alone by SetLastKey.
  const std::uint16_t last = static_cast<std::uint16_t>(BlockU32(block, kLastKeyOffset) & 0xFFFF);
  if (vk == 0 || vk == kVkShift || vk == kVkCapital || (vk == kVkAlt && last == kVkAlt))
    return false;
  *text = KeyToText(vk, event.character, event.shift);
  return !text->empty();
}

void SetLastKey(HookBlock& block, std::uint16_t vk) {
  std::memcpy(block.data() + kLastKeyOffset, &vk, sizeof vk);
}

}  // namespace

void JournalRecord(HookBlock& block, CaptureClock& clock, const JournalEvent& event) {
  if (event.message == WM_KEYUP || event.message == WM_SYSKEYUP) {
    // Forgetting the key on release lets a second, separate press of Alt be recorded, while an
    // auto-repeat has no release between and is dropped.
    SetLastKey(block, 0);
    return;
  }
  const bool key = event.message == WM_KEYDOWN || event.message == WM_SYSKEYDOWN;
  const ButtonLines* button = ButtonOf(event.message);
  Lines lines;
  // Leaves before any other state changes, so a lone Shift neither ends a run of text nor restarts
  // the pause measurement.
  if (key && !RecordedKeyText(block, event, &lines.event)) return;
  if (!key && button == nullptr) return;
  const auto vk = static_cast<std::uint8_t>(event.paramL & 0xFF);
  SetLastKey(block, key ? vk : 0);
  const Position at{static_cast<std::int32_t>(event.paramH & 0xFFFF),
                    static_cast<std::int32_t>(event.paramH >> 16)};
  // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const std::uint32_t elapsed = event.time - clock.last_server;  // modulo 2^32
  if (elapsed > kPauseThresholdMs && BlockU32(block, kNoPauseOffset) == 0)
    lines.pause = "f=pause(" + std::to_string(elapsed) + ")\r\n";
  // The old position and the run flag are read here because both are overwritten below.
  const Position last = LastPosition(block);
  lines.key = key;
  lines.extends_run = key && BlockU32(block, kTextRunOffset) != 0;
  if (key) lines.prefix = BlockText(block, kPrefixOffset, kPrefixSize);
  clock.last_server = event.time;
  SetLastTime(block, LocalTimeAt(clock.start_local_ms + (event.time - clock.start_server)));
  SetBlockU32(block, kLastPositionOffset, static_cast<std::uint32_t>(at.x));
  SetBlockU32(block, kLastPositionOffset + 4, static_cast<std::uint32_t>(at.y));
  // Return ends the run, as a mouse event does, so the next key opens a new sendwindowtext line.
  SetBlockU32(block, kTextRunOffset, key && vk != kVkReturn ? 1 : 0);
  SetBlockU32(block, kNoPauseOffset, 0);
  SetBlockU32(block, kReservedStartOffset, 0);
  if (key) SetBlockText(block, kPrefixOffset, kPrefixSize, "");
  if (!key) {
    // Without movement the pause is dropped too, which keeps down and up lines adjacent for
    // MergeClicks. A shift of up to 3 on both axes writes no move line but keeps the pause: from x
    // 100, 103 is ignored and 104 is written.
    if (at.x == last.x && at.y == last.y)
      lines.pause.clear();
    else if (std::abs(at.x - last.x) > kMoveSlack || std::abs(at.y - last.y) > kMoveSlack)
      lines.move = MoveLine(block, at);
    const bool up = event.message == button->down_message + 1;
    lines.event = MouseLine(up ? button->up : button->down);
    WriteLines(block, lines, up ? button : nullptr);
    return;
  }
  WriteLines(block, lines, nullptr);
}

}  // namespace windows
