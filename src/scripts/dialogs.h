#pragma once
// Dialog scripts of the companion dialog runtime: the script, with its
// libraries appended, is copied to a temporary file; a one-line starter
// program hands that file to the runtime's ZoltStartDialog; once the
// starter has ended and the dialog's window has come and gone, the
// temporary file and the dialog's argument list are removed.
#include <string>
#include <string_view>

namespace scripts {

// The bytes searched for a dialog title at the start of the dialog script.
inline constexpr std::size_t kTitleSearchBytes = 1024;

// The title after the first dialog frame marker, up to the next double
// quote, upper-cased; empty when there is no marker or no closing quote.
std::string FindDialogTitle(std::string_view head);

// The lines of a dialog's output that name event types ("ZOLT_" at the
// start and a ":" in them, but not the SHOWVARIABLES line), each ended with
// CR LF.
std::string EventTypeLines(std::string_view text);

// The starter program. The path goes in as a hex literal, which holds any
// byte: between quotes, a quote in it would end the string and the rest
// would run as code. Unknown routines are errors, never shell commands.
std::string StarterProgram(const std::string& temp_path);

struct DialogRun {
  std::string temp_path;     // the dialog script with its libraries
  std::string starter_path;  // the starter program, written already
  std::string title;
  std::string list_name;     // the argument list's name in the stem-list store
  bool list_event_types = false;
};

// Removes the temporary file and the argument list.
void RemoveDialogFiles(const DialogRun& run);

// Runs the starter on a package thread of its own, then keeps only the
// event-type lines (or nothing) in the temporary file, and watches for the
// dialog's window to come and go before removing the files. A starter that
// fails (no ZoltStartDialog: error 43) means no window will come: the files
// go at once.
void StartDialogThread(DialogRun run);

}  // namespace scripts
