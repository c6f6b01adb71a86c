// The terminal form of the message box: the caption and text on the
// controlling terminal, and a prompt read there line by line.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/messagebox.h"
#include "platform/messagebox_internal.h"

namespace platform::messagebox {
namespace {

class Terminal {
 public:
  Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (restore_) tcsetattr(fd_, TCSANOW, &saved_);
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Only a process in the terminal's foreground group may read it: reading
  // from the background would stop the process until someone brings it
  // forward, which nobody may ever do.
  bool InFront() const { return fd_ >= 0 && tcgetpgrp(fd_) == getpgrp(); }

  // Lines are read as typed, whatever mode the terminal was left in.
  void UseLineMode() {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios line_mode = saved_;
    line_mode.c_lflag |= ICANON | ECHO;
    restore_ = tcsetattr(fd_, TCSANOW, &line_mode) == 0;
  }

  bool Write(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // One line without its line end; nothing at the end of input, on an
  // error or on an interruption (a signal means the user wants out).
  std::optional<std::string> ReadLine() {
    std::string line;
    char c = 0;
    for (;;) {
      const ssize_t n = read(fd_, &c, 1);
      if (n <= 0) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

 private:
  int fd_;
  termios saved_{};
  bool restore_ = false;
};

// Two threads prompting at once would interleave their questions.
std::mutex terminal_lock;

}  // namespace

std::optional<int> ShowOnTerminal(std::string_view text, std::string_view caption,
                                  unsigned style) {
  std::lock_guard hold(terminal_lock);
  Terminal terminal;
  if (!terminal.InFront()) return std::nullopt;
  terminal.UseLineMode();
  const std::string shown =
      "\n[" + EscapeControls(caption, false) + "]\n" + EscapeControls(text, true) + "\n";
  if (!terminal.Write(shown)) return CautiousAnswer(style);
  for (;;) {
    if (!terminal.Write(PromptFor(style))) return CautiousAnswer(style);
    const std::optional<std::string> line = terminal.ReadLine();
    if (!line) {
      terminal.Write("\n");
      return CautiousAnswer(style);
    }
    if (auto answer = ParseTerminalAnswer(*line, style)) return *answer;
  }
}

}  // namespace platform::messagebox
