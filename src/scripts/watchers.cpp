// The watcher thread: wait, then act once. Scripts of watchers run one at
// a time for the whole user, under a robust named mutex held from before the
// script starts until 100 ms after that very script has ended (a shared end
// event would let the next one go when any script ends).
#include "scripts/watchers.h"

#include <memory>

#include "files/stems.h"
#include "frame/attach.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/watch_events.h"
#include "scripts/dialogs.h"
#include "scripts/script_runner.h"

namespace scripts {
namespace {

using namespace platform;

constexpr std::uint32_t kAfterScriptMs = 100;
constexpr std::uint32_t kRetryDeleteMs = 500;
constexpr std::uint32_t kMutexSliceMs = 200;
constexpr const char* kScratchPrefix = "TMP";

bool IsDialogScript(const std::string& text) {
  return text.find("DlgBox=ZoltDlgFrame(\"") != std::string::npos ||
         text.find("DlgBox=ZoltDlgFrameWC(\"") != std::string::npos;
}

std::string WriteScratchScript(const std::string& temp_dir, const std::string& text) {
  std::string scratch;
  if (GetTempFileName(temp_dir, kScratchPrefix, 0, &scratch) == 0) return {};
  if (WriteFileAtomically(scratch, text)) return scratch;
  DeleteFile(scratch);
  return {};
}

// The run: the script itself with its arguments, or a scratch program (a
// dialog script's starter, or the entry taken as REXX text) without any.
ScriptRun BuildScriptRun(const WatchRequest& request, std::string* scratch) {
  const WatchAction& action = request.action;
  std::optional<std::string> text;
  if (action.script_is_file) text = files::ReadWholeFile(action.script);
  if (text && !IsDialogScript(*text)) return {action.script, action.arguments};
  const std::string program =
      text ? StarterProgram(action.script) : action.script + "\r\n";
  *scratch = WriteScratchScript(request.temp_dir, program);
  return {*scratch, {}};
}

// Removing may fail while something still holds the file: try again.
void RemoveScratch(const std::string& scratch, WatchWaiter& waiter) {
  if (scratch.empty()) return;
  DeleteFile(scratch);
  while (GetFileAttributes(scratch) != INVALID_FILE_ATTRIBUTES) {
    if (WaitForWatchBits(waiter, kRetryDeleteMs) & kWatchStop) return;
    DeleteFile(scratch);
  }
}

// The mutex in slices, so that the end of the process ends the wait. A
// holder that died leaves it to us.
bool TakeWatcherMutex(HMTX mutex) {
  for (;;) {
    const APIRET rc = DosRequestMutexSem(mutex, kMutexSliceMs);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) return true;
    if (rc != ERROR_TIMEOUT || WatchWaitsStopped()) return false;
  }
}

// Waits for the script's own end, then 100 ms more.
void WaitForOwnScript(WatchWaiter& waiter) {
  while (!(WaitForWatchBits(waiter, kMutexSliceMs) & (kWatchPosted | kWatchStop))) {
  }
  if (!WatchWaitsStopped()) WaitForWatchBits(waiter, kAfterScriptMs);
}

void RunWatcherScript(const WatchRequest& request) {
  HMTX mutex = nullptr;
  if (OpenOrCreateMutexSem(frame::kWatcherMutexName, &mutex) != NO_ERROR) return;
  if (!TakeWatcherMutex(mutex)) return;
  const std::shared_ptr<WatchWaiter> waiter = NewWatchWaiter(false);
  std::string scratch;
  auto run = std::make_shared<ScriptRun>(BuildScriptRun(request, &scratch));
  const bool started = !WatchWaitsStopped() && StartPackageThread([run, waiter] {
    RunScript(*run, nullptr);
    PostWatchBits(*waiter, kWatchPosted);
  });
  if (started) WaitForOwnScript(*waiter);
  if (WatchWaitsStopped()) return;
  DosReleaseMutexSem(mutex);
  DosCloseMutexSem(mutex);
  RemoveScratch(scratch, *waiter);
}

bool WaitByKind(const WatchRequest& request, HWND* window) {
  switch (request.kind) {
    case WatchKind::kWindow: return WaitForWindowState(request, window);
    case WatchKind::kFile: return WaitForFileState(request);
    case WatchKind::kDirectory: return WaitForDirState(request);
  }
  return false;
}

void WatcherThread(const WatchRequest& request) {
  HWND window = 0;
  if (!WaitByKind(request, &window) || WatchWaitsStopped()) return;
  if (request.action.new_title) {
    if (window != 0) SetWindowText(window, *request.action.new_title);
    return;
  }
  RunWatcherScript(request);
}

// At process end (never at an unload: the library stays loaded) every
// wait ends and no new work starts; nothing is joined.
[[gnu::destructor]] void StopWatchersAtExit() { StopWatchWaits(); }

}  // namespace

bool StartWatcher(WatchRequest request) {
  if (WatchWaitsStopped()) return false;
  auto shared = std::make_shared<WatchRequest>(std::move(request));
  return StartPackageThread([shared] { WatcherThread(*shared); });
}

}  // namespace scripts
