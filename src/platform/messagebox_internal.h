#pragma once
// The parts of the message box that tests reach directly: the button sets,
// the choice of form, the text layout and the terminal's answers.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::messagebox {

struct Button {
  int answer;
  std::string_view label;
  char key;  // the letter that chooses it at the terminal and in the dialog
};

// The buttons of a style in the order shown; the first is the default.
std::vector<Button> ButtonsOf(unsigned style);
// Cancel where offered, else No, else OK.
int CautiousAnswer(unsigned style);

enum class Form { kAny, kX11, kTerminal, kNone };
// The form $KORVAN_MESSAGEBOX asks for (nullptr when unset).
Form RequestedForm(const char* value);

// UTF-8 as code points; a byte that begins no valid sequence stands for the
// Latin-1 character of its value, so any text can be shown.
std::u32string DecodeText(std::string_view text);

// The lines of a dialog's text: a line feed (or CR LF) breaks a line, and a
// line wider than max_width is wrapped at its last blank that fits, or cut
// where no blank does. A line is as wide as the sum of its characters'
// widths, as in the server's core fonts.
using CharWidth = std::function<int(char32_t)>;
std::vector<std::u32string> WrapText(std::u32string_view text, int max_width,
                                     const CharWidth& width);

// Control characters as \xNN (and C1 controls in UTF-8 as \u00NN), so that
// a caption or text cannot drive the terminal; line feeds stay when
// `keep_line_feeds` is set, and tabs always stay.
std::string EscapeControls(std::string_view text, bool keep_line_feeds);

// The prompt that follows the text at the terminal, and the answer of one
// line typed there: an empty line is the default button, a button's letter
// or label (any case) that button; nothing for anything else. A box with
// one button takes any line.
std::string PromptFor(unsigned style);
std::optional<int> ParseTerminalAnswer(std::string_view line, unsigned style);

// The forms. The dialog and the terminal answer nothing when they cannot
// be shown at all (no display, no terminal the process is in front of).
std::optional<int> ShowDialog(std::string_view text, std::string_view caption, unsigned style);
std::optional<int> ShowOnTerminal(std::string_view text, std::string_view caption,
                                  unsigned style);
int ShowNonInteractive(std::string_view text, std::string_view caption, unsigned style);

}  // namespace platform::messagebox
