#pragma once
// What a handle's file is and how it stands: for engines that keep what they
// learnt of a file's content between calls and must see every change.
#include <cstdint>

#include "platform/files.h"

namespace platform {

// Times in nanoseconds since the epoch, as the file system keeps them.
struct FileState {
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // status change: set by every write, never by users
  bool operator==(const FileState&) const = default;
};

// One status call on the handle's file; false (last error set) for an
// unknown handle.
bool GetFileState(HANDLE file, FileState* state);
// The state read when the handle was opened, once its share markers were in
// place (one status call fewer for a reader that reads it straight away);
// GetFileState's where the open kept none.
bool GetOpenedFileState(HANDLE file, FileState* state);

// CLOCK_REALTIME_COARSE in nanoseconds: the clock the kernel stamps files
// with, so that a file stamped in the current tick can still change without
// its times changing.
std::int64_t CoarseClockNow();

// Writes and cuts through this process's handles (WriteFile, SetEndOfFile)
// are reported with the file's identity while an observer is set; null
// stops the reports, and with them the status call each report costs.
using EditObserver = void (*)(std::uint64_t device, std::uint64_t inode);
void ObserveEdits(EditObserver observer);

}  // namespace platform
