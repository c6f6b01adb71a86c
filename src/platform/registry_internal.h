#pragma once
// Seams of the registry for its tests.

namespace platform::registry_testing {

// Called inside every write transaction just before it commits; null for
// none. Lets a test end a process in the middle of a write.
void SetBeforeCommit(void (*hook)());

}  // namespace platform::registry_testing
