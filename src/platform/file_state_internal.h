#pragma once
// The file layer's side of the edit reports (file_state.h).

namespace platform {

// Reports a write or cut on the descriptor's file to the observer, if any.
void NoteEdit(int fd);

}  // namespace platform
