#include "platform/messagebox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/messagebox_internal.h"
#include "platform/text.h"

namespace platform {
namespace messagebox {
namespace {

bool IsBlank(char32_t c) { return c == U' ' || c == U'\t'; }

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t SequenceLength(std::string_view text, char32_t& value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned first = byte(0);
  const std::size_t length = first >= 0xF5 ? 0
                             : first >= 0xF0 ? 4
                             : first >= 0xE0 ? 3
                             : first >= 0xC2 ? 2
                                             : 0;
  if (length == 0 || length > text.size()) return 0;
  char32_t code = first & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  value = code;
  return length;
}

// Where a line breaks to fit max_width: at its end when it all fits, else
// after its last blank within the characters that fit, else after those
// characters (at least one). Leading blanks (an indent) are no break.
std::size_t BreakPoint(std::u32string_view line, int max_width, const CharWidth& width) {
  std::size_t fits = 0;
  for (int used = 0; fits < line.size(); ++fits) {
    used += width(line[fits]);
    if (used > max_width) break;
  }
  if (fits == line.size()) return fits;
  fits = std::max<std::size_t>(fits, 1);
  std::size_t indent = 0;
  while (indent < fits && IsBlank(line[indent])) ++indent;
  for (std::size_t i = fits; i > indent; --i)
    if (IsBlank(line[i - 1]) || IsBlank(line[i])) return i;
  return fits;
}

}  // namespace

std::vector<Button> ButtonsOf(unsigned style) {
  switch (style) {
    case MB_YESNOCANCEL:
      return {{IDYES, "Yes", 'y'}, {IDNO, "No", 'n'}, {IDCANCEL, "Cancel", 'c'}};
    case MB_YESNO:
      return {{IDYES, "Yes", 'y'}, {IDNO, "No", 'n'}};
    default:
      return {{IDOK, "OK", 'o'}};
  }
}

int CautiousAnswer(unsigned style) {
  int answer = IDOK;
  for (const Button& button : ButtonsOf(style)) {
    if (button.answer == IDCANCEL) return IDCANCEL;
    if (button.answer == IDNO) answer = IDNO;
  }
  return answer;
}

Form RequestedForm(const char* value) {
  if (value == nullptr) return Form::kAny;
  if (EqualsNoCase(value, "x11")) return Form::kX11;
  if (EqualsNoCase(value, "tty")) return Form::kTerminal;
  if (EqualsNoCase(value, "none")) return Form::kNone;
  return Form::kAny;
}

std::u32string DecodeText(std::string_view text) {
  std::u32string decoded;
  while (!text.empty()) {
    char32_t code = static_cast<unsigned char>(text[0]);
    const std::size_t length = SequenceLength(text, code);
    decoded.push_back(code);
    text.remove_prefix(length > 0 ? length : 1);
  }
  return decoded;
}

std::vector<std::u32string> WrapText(std::u32string_view text, int max_width,
                                     const CharWidth& width) {
  std::vector<std::u32string> lines;
  for (;;) {
    const std::size_t end = text.find(U'\n');
    std::u32string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
    do {
      const std::size_t cut = BreakPoint(line, max_width, width);
      std::u32string_view piece = line.substr(0, cut);
      line.remove_prefix(cut);
      if (!line.empty()) {  // wrapped: the blanks at the break belong to neither line
        while (!piece.empty() && IsBlank(piece.back())) piece.remove_suffix(1);
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
      }
      lines.emplace_back(piece);
    } while (!line.empty());
    if (end == std::u32string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string EscapeControls(std::string_view text, bool keep_line_feeds) {
  std::string shown;
  char code[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(code, sizeof code, "\\u%04x", next);
      shown += code;
      ++i;
    } else if ((c < 0x20 && c != '\t' && !(c == '\n' && keep_line_feeds)) || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string PromptFor(unsigned style) {
  const std::vector<Button> buttons = ButtonsOf(style);
  std::string prompt;
  for (const Button& button : buttons) {
    if (!prompt.empty()) prompt += ", ";
    prompt += "(" + std::string(1, button.label[0]) + ")" + std::string(button.label.substr(1));
  }
  return prompt + " [" + std::string(buttons.front().label) + "]: ";
}

std::optional<int> ParseTerminalAnswer(std::string_view line, unsigned style) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const std::vector<Button> buttons = ButtonsOf(style);
  if (line.empty() || buttons.size() == 1) return buttons.front().answer;
  for (const Button& button : buttons) {
    if (EqualsNoCase(line, button.label) || EqualsNoCase(line, std::string_view(&button.key, 1)))
      return button.answer;
  }
  return std::nullopt;
}

int ShowNonInteractive(std::string_view text, std::string_view caption, unsigned style) {
  const int answer = CautiousAnswer(style);
  std::string label;
  for (const Button& button : ButtonsOf(style))
    if (button.answer == answer) label = button.label;
  const std::string shown = EscapeControls(caption, false) + ": " + EscapeControls(text, true) +
                            " [" + label + "]\n";
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
  return answer;
}

}  // namespace messagebox

int MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  using messagebox::Form;
  const Form form = messagebox::RequestedForm(std::getenv("KORVAN_MESSAGEBOX"));
  if (form == Form::kAny || form == Form::kX11) {
    if (auto answer = messagebox::ShowDialog(text, caption, style)) return *answer;
  }
  if (form == Form::kAny || form == Form::kTerminal) {
    if (auto answer = messagebox::ShowOnTerminal(text, caption, style)) return *answer;
  }
  return messagebox::ShowNonInteractive(text, caption, style);
}

}  // namespace platform
