#pragma once
// Message boxes: an X11 dialog when a display is available, a prompt on the
// controlling terminal when there is one, else the caption and text on
// standard error with the answer nobody could give (see MessageBox).
#include <string_view>

namespace platform {

// Button sets (the style argument).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows `text` under `caption` with the buttons of `style` and answers the
// button chosen; returns when the box is answered. The box has no owner
// window and is modal for the calling thread only. $KORVAN_MESSAGEBOX
// (x11, tty or none, any case; empty or anything else: unset) forces a
// form. Without a person to answer (no display nor terminal, a terminal
// the process is in the background of, end of input, a display lost while
// the box is shown) the answer is the most cautious one offered: Cancel,
// else No, else OK. An unknown style shows OK alone.
int MessageBox(std::string_view text, std::string_view caption, unsigned style);

}  // namespace platform
