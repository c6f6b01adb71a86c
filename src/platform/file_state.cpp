/*
 * Answers what file a handle holds and in what state, from a fresh status call or from the one
 * kept at opening, both converted by StateOf. Separately, it passes writes and cuts on to one
 * process-wide observer, held in an atomic pointer so that it can be set while other threads
 * write.
 */
#include "platform/file_state.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>

#include "platform/errno_internal.h"
#include "platform/file_state_internal.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::atomic<EditObserver> edit_observer{nullptr};

// Widened before the multiplication: 2 s and 5 ns give 2000000005.
std::int64_t Nanos(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosPerSecond + time.tv_nsec;
}

FileState StateOf(const struct stat& st) {
  return FileState{.regular = S_ISREG(st.st_mode),
                   .device = static_cast<std::uint64_t>(st.st_dev),
                   .inode = static_cast<std::uint64_t>(st.st_ino),
                   .size = static_cast<std::uint64_t>(st.st_size),
                   .modified_ns = Nanos(st.st_mtim),
                   .changed_ns = Nanos(st.st_ctim)};
}

}  // namespace

bool GetFileState(HANDLE handle, FileState* state) {
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return false;
  struct stat st {};
  if (fstat(file->file.fd, &st) != 0) return FailWithErrno();
  *state = StateOf(st);
  return Succeed();
}

bool GetOpenedFileState(HANDLE handle, FileState* state) {
  const OpenFilePtr file = FindOpenFile(handle);
  if (!file) return false;
  if (!file->named_known) return GetFileState(handle, state);
  *state = StateOf(file->named);
  return Succeed();
}

std::int64_t CoarseClockNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return Nanos(now);
}

void ObserveEdits(EditObserver observer) { edit_observer.store(observer); }

void NoteEdit(int fd) {
  // Loaded once, so that clearing the observer meanwhile cannot turn the tested pointer into null
  // before the call.
  const EditObserver observer = edit_observer.load(std::memory_order_relaxed);
  struct stat st {};
  if (observer == nullptr || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // WriteFile and SetEndOfFile get here holding the handle's pointer lock; an observer that reads,
  // writes or seeks through that handle would wait for itself.
  observer(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

}  // namespace platform
