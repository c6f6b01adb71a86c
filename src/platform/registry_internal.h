#pragma once
// Seams of the registry for its tests.
#include <string>

namespace platform::registry_testing {

// Called inside every write transaction just before it commits; null for
// none. Lets a test end a process in the middle of a write.
void SetBeforeCommit(void (*hook)());

// Gives the owner write bit back to the database's -shm and -wal files,
// as opening a writable database does.
void MakeSideFilesWritable(const std::string& file);

}  // namespace platform::registry_testing
