/*
 * Carries a dialog from its prepared files to their removal. The title and starter text are made
 * first, with FindDialogTitle and StarterProgram; StartDialogThread then takes over the DialogRun,
 * and RunDialog on its thread runs the starter, trims the temporary file, watches for the window
 * by title and cleans up. The window is polled, so its closing is noticed up to about half a
 * second late.
 */
#include "scripts/dialogs.h"

#include <array>
#include <memory>

#include "files/stems.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "scripts/script_runner.h"
#include "scripts/window_waits.h"
#include "stemlists/store.h"

namespace scripts {
namespace {

constexpr std::array<std::string_view, 2> kTitleMarkers = {"DlgBox=ZoltDlgFrame(\"",
                                                           "DlgBox=ZoltDlgFrameWC(\""};
constexpr std::string_view kEventTypePrefix = "ZOLT_";
constexpr std::string_view kShowVariablesLine = "ZOLT_SHOWVARIABLES: SHOWVARIABLES";
constexpr std::uint32_t kWindowPollMs = 500;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, a byte above 0x7F would be negative and index outside kDigits; as
    // unsigned, 0xE9 gives "E9".
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

// After the starter: the dialog's event types, or nothing, stay in the file.
void KeepDialogOutput(const DialogRun& run) {
  std::string kept;
  if (run.list_event_types) {
    const std::optional<std::string> text = files::ReadWholeFile(run.temp_path);
    if (text) kept = EventTypeLines(*text);
    // With no event types found, or an unreadable file, the text stays as it is; only a run that
    // did not ask for them empties the file.
    if (kept.empty()) return;
  }
  platform::WriteFileAtomically(run.temp_path, kept);
}

// The window may never come: the watch then polls until the process ends.
void WatchDialogWindow(const DialogRun& run) {
  WindowId window = 0;
  while (window == 0) {
    // Three outcomes: no value ends the watch, 0 means no window yet and is polled again, anything
    // else is the window to follow.
    const std::optional<WindowId> found = FindDialogWindow(run.title);
    if (!found) return;
    window = *found;
    if (window == 0) platform::SleepMilliseconds(kWindowPollMs);
  }
  while (IsTopLevelWindow(window)) platform::SleepMilliseconds(kWindowPollMs);
}

void RunDialog(const DialogRun& run) {
  ScriptCompletion completion;
  RunScript({run.starter_path, {}}, &completion);
  platform::DeleteFile(run.starter_path);
  // A starter that never started or ended with a negative code skips the watch, which would
  // otherwise keep polling for a window that is not coming.
  if (completion.started() && completion.rc() >= 0) {
    KeepDialogOutput(run);
    WatchDialogWindow(run);
  }
  RemoveDialogFiles(run);
}

}  // namespace

std::string FindDialogTitle(std::string_view head) {
  // The markers are tried in table order, not by position in the text: a ZoltDlgFrameWC line
  // standing earlier still loses to a ZoltDlgFrame line.
  for (const std::string_view marker : kTitleMarkers) {
    const std::size_t at = head.find(marker);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + marker.size();
    const std::size_t end = head.find('"', start);
    if (end == std::string_view::npos) return {};
    std::string title(head.substr(start, end - start));
    platform::CharUpper(title);
    return title;
  }
  return {};
}

std::string EventTypeLines(std::string_view text) {
  std::string kept;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kEventTypePrefix) && line.find(':') != std::string_view::npos &&
        !line.starts_with(kShowVariablesLine)) {
      kept += line;
      kept += "\r\n";
    }
  }
  return kept;
}

std::string StarterProgram(const std::string& temp_path) {
  // For /tmp/A the second line reads f=ZoltStartDialog('2F746D702F41'x).
  return "options noext_commands_as_funcs\nf=ZoltStartDialog('" + Hex(temp_path) + "'x)\n";
}

void RemoveDialogFiles(const DialogRun& run) {
  platform::DeleteFile(run.temp_path);
  // The list name is empty when the dialog got no arguments; the list is dropped only if attaching
  // finds it, as it may be gone already.
  if (!run.list_name.empty() && stemlists::AttachStemList(run.list_name, false))
    stemlists::DropStemList(run.list_name);
}

void StartDialogThread(DialogRun run) {
  // Shared with the thread's function so that the run is still at hand here if no thread starts.
  // In that case RunDialog never runs, and the starter must be deleted separately because
  // RemoveDialogFiles leaves it alone.
  auto shared = std::make_shared<DialogRun>(std::move(run));
  if (platform::StartPackageThread([shared] { RunDialog(*shared); })) return;
  platform::DeleteFile(shared->starter_path);
  RemoveDialogFiles(*shared);
}

}  // namespace scripts
