#pragma once
// Per-process state of other subsystems that every successful load (and the
// load's start, for the search switch) puts back to its starting value.

namespace frame {

// Searches become case-sensitive.
void ResetSearchCase();
// The block of saved local stems is forgotten (not released).
void ForgetSavedLocalStems();
// No coordinate window: in this process and in the shared hook block.
void ClearCoordinateWindow();
// The string validation messages get their default texts.
void ResetValidationMessages();

}  // namespace frame
