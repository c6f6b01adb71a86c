// The message box: its buttons, the choice of form, the dialog's text
// layout, the terminal's prompt and answers, and the answer nobody gave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "env_guard.h"
#include "platform/messagebox.h"
#include "platform/messagebox_internal.h"

namespace {

namespace mb = platform::messagebox;
using testing_support::EnvGuard;

// Puts a blank after each label, the last one too, so the expected strings end in one: Yes and No
// come out as "Yes No ".
std::string Labels(unsigned style) {
  std::string labels;
  for (const mb::Button& button : mb::ButtonsOf(style)) labels += std::string(button.label) + " ";
  return labels;
}

// The cautious answer is Cancel where there is such a button, No for Yes and No, and OK where that
// is the single button. The last row gives its style as a bare number and expects the plain OK
// box.
TEST(MessageBoxButtons, SetsAndCautiousAnswers) {
  struct Case {
    unsigned style;
    const char* labels;
    int cautious;
  };
  const Case cases[] = {{platform::MB_OK, "OK ", platform::IDOK},
                        {platform::MB_YESNO, "Yes No ", platform::IDNO},
                        {platform::MB_YESNOCANCEL, "Yes No Cancel ", platform::IDCANCEL},
                        {0x2, "OK ", platform::IDOK}};
  for (const Case& c : cases) {
    EXPECT_EQ(Labels(c.style), c.labels) << "style " << c.style;
    EXPECT_EQ(mb::CautiousAnswer(c.style), c.cautious) << "style " << c.style;
  }
}

// A null pointer is what getenv returns for an unset variable. Unset, empty and unknown words such
// as "dialog" all leave the choice open, and the case of the letters does not matter.
TEST(MessageBoxForm, FromTheEnvironmentValue) {
  EXPECT_EQ(mb::RequestedForm(nullptr), mb::Form::kAny);
  EXPECT_EQ(mb::RequestedForm(""), mb::Form::kAny);
  EXPECT_EQ(mb::RequestedForm("X11"), mb::Form::kX11);
  EXPECT_EQ(mb::RequestedForm("tty"), mb::Form::kTerminal);
  EXPECT_EQ(mb::RequestedForm("None"), mb::Form::kNone);
  EXPECT_EQ(mb::RequestedForm("dialog"), mb::Form::kAny);
}

TEST(MessageBoxText, DecodesUtf8AndKeepsStrayBytes) {
  EXPECT_EQ(mb::DecodeText("caf\xC3\xA9 \xE2\x82\xAC"), U"caf\u00E9 \u20AC");
  // A lone Latin-1 byte, an overlong form and a surrogate are single bytes.
  EXPECT_EQ(mb::DecodeText("caf\xE9"), U"caf\u00E9");
  // C0 80 would be an overlong zero, so each byte becomes the character of the same value.
  EXPECT_EQ(mb::DecodeText("\xC0\x80"), U"\u00C0\u0080");
  // Decoded as three bytes this would be the surrogate U+D800.
  EXPECT_EQ(mb::DecodeText("\xED\xA0\x80"), U"\u00ED\u00A0\u0080");
  // F0 announces four bytes but only three follow in all, so the cut sequence is also kept byte by
  // byte.
  EXPECT_EQ(mb::DecodeText("\xF0\x9F\x98"), U"\u00F0\u009F\u0098");
}

TEST(MessageBoxText, WrapsLongLinesAtBlanks) {
  struct Case {
    const char32_t* text;
    int width;
    std::vector<std::u32string> lines;
  };
  // At width 7 "aaa bbb" fits exactly. At width 8 the next blank would fit but "ccc" would not,
  // and the blanks at the break are dropped. A word longer than the line is cut: ten letters at
  // width 4 give 4, 4 and 2. Blanks at the start of the text stay, and a final newline yields one
  // more, empty line.
  const Case cases[] = {
      {U"", 10, {U""}},
      {U"one\ntwo\r\nthree\n", 10, {U"one", U"two", U"three", U""}},
      {U"aaa bbb ccc", 7, {U"aaa bbb", U"ccc"}},
      {U"aaa bbb ccc", 8, {U"aaa bbb", U"ccc"}},
      {U"aaa   bbb", 4, {U"aaa", U"bbb"}},
      {U"abcdefghij", 4, {U"abcd", U"efgh", U"ij"}},
      {U"  abcdef", 4, {U"  ab", U"cdef"}},
      {U"ab cdefghij", 4, {U"ab", U"cdef", U"ghij"}},
  };
  const auto one_each = [](char32_t) { return 1; };
  for (const Case& c : cases)
    EXPECT_EQ(mb::WrapText(c.text, c.width, one_each), c.lines)
        << "width " << c.width << " of " << std::u32string(c.text).size() << " characters";
  // Widths are summed per character: two wide characters fill a line of 4.
  const auto wide_w = [](char32_t c) { return c == U'W' ? 2 : 1; };
  EXPECT_EQ(mb::WrapText(U"WWab", 4, wide_w), (std::vector<std::u32string>{U"WW", U"ab"}));
}

// The flag says whether a newline may pass. A tab passes here without it, while a carriage return
// is escaped even with it.
TEST(MessageBoxText, EscapesControlCharacters) {
  EXPECT_EQ(mb::EscapeControls("a\x1b[2Jb\tc\x7f", false), "a\\x1b[2Jb\tc\\x7f");
  EXPECT_EQ(mb::EscapeControls("one\ntwo\r", true), "one\ntwo\\x0d");
  EXPECT_EQ(mb::EscapeControls("one\ntwo", false), "one\\x0atwo");
  // C2 9B is the UTF-8 form of the control character U+009B, so it is escaped as one character
  // while the accented letter passes. The literal is split because "1" would otherwise be read as
  // a further hex digit.
  EXPECT_EQ(mb::EscapeControls("caf\xC3\xA9 \xC2\x9B" "1m", false), "caf\xC3\xA9 \\u009b1m");
}

TEST(MessageBoxTerminal, PromptAndAnswers) {
  // The brackets name the answer an empty line gives, here the first button, not the cautious
  // answer.
  EXPECT_EQ(mb::PromptFor(platform::MB_YESNOCANCEL), "(Y)es, (N)o, (C)ancel [Yes]: ");
  EXPECT_EQ(mb::PromptFor(platform::MB_OK), "(O)K [OK]: ");
  struct Case {
    const char* line;
    unsigned style;
    std::optional<int> answer;
  };
  // Blanks and a carriage return around the answer are ignored, and a button's first letter or
  // whole word counts in either case. An answer matching no button of the style gives nullopt, as
  // "c" does without a Cancel button. With OK alone, any line is taken.
  const Case cases[] = {
      {"", platform::MB_YESNOCANCEL, platform::IDYES},
      {"  n \r", platform::MB_YESNOCANCEL, platform::IDNO},
      {"CANCEL", platform::MB_YESNOCANCEL, platform::IDCANCEL},
      {"c", platform::MB_YESNO, std::nullopt},
      {"yes please", platform::MB_YESNO, std::nullopt},
      {"No", platform::MB_YESNO, platform::IDNO},
      {"anything", platform::MB_OK, platform::IDOK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mb::ParseTerminalAnswer(c.line, c.style), c.answer) << '"' << c.line << '"';
}

// What a call writes to standard error, and its answer.
std::pair<int, std::string> WithStandardError(const std::function<int()>& call) {
  std::FILE* capture = std::tmpfile();
  // Text still buffered from before must go to the real standard error, not into the capture.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  const int answer = call();
  // Has to come before descriptor 2 is put back, or buffered output of the call would miss the
  // capture.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text(4096, '\0');
  // Descriptor 2 shared its file offset with the capture, so the offset now stands after the
  // written text. At most 4096 bytes are read back.
  std::rewind(capture);
  text.resize(std::fread(text.data(), 1, text.size(), capture));
  std::fclose(capture);
  return {answer, text};
}

TEST(MessageBoxNonInteractive, ShowsTheTextAndGivesTheCautiousAnswer) {
  const EnvGuard form("KORVAN_MESSAGEBOX", "none");
  const auto [answer, shown] = WithStandardError(
      [] { return platform::MessageBox("Save\nnow?", "Edit\x1b", platform::MB_YESNOCANCEL); });
  EXPECT_EQ(answer, platform::IDCANCEL);
  // The escape character in the caption is spelled out, while the newline in the text is kept. The
  // bracket shows the label of the answer given.
  EXPECT_EQ(shown, "Edit\\x1b: Save\nnow? [Cancel]\n");
  EXPECT_EQ(WithStandardError([] { return platform::MessageBox("t", "c", platform::MB_YESNO); }),
            std::make_pair(platform::IDNO, std::string("c: t [No]\n")));
}

// Forced forms that cannot be shown fall back to the non-interactive answer
// instead of waiting: x11 without a display, tty without a terminal.
TEST(MessageBoxNonInteractive, ForcedFormThatCannotBeShown) {
  const struct {
    const char* form;
  } cases[] = {{"x11"}, {"tty"}, {""}};
  for (const auto& c : cases) {
    // The session, the environment and descriptor 2 belong to the whole process, so they are
    // changed in a child. The value the lambda returns is what Wait is checked against.
    testing_support::Child child([&] {
      setsid();  // no controlling terminal
      setenv("KORVAN_MESSAGEBOX", c.form, 1);
      unsetenv("DISPLAY");
      const int null = open("/dev/null", O_WRONLY);
      // Keeps standard error from being a terminal, and discards the text the call writes.
      dup2(null, 2);
      return platform::MessageBox("text", "caption", platform::MB_YESNO);
    });
    EXPECT_EQ(child.Wait(), platform::IDNO) << "KORVAN_MESSAGEBOX=" << c.form;
  }
}

}  // namespace
