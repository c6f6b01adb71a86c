// The X11 form of the message box: a small dialog of its own connection,
// the text drawn in a core font, one child window per button (named by its
// label, so that scripts find the buttons as they find the dialog by its
// title), answered with the mouse or the keyboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "platform/messagebox_internal.h"
#include "platform/x11_internal.h"

namespace platform::messagebox {
namespace {

constexpr int kMargin = 16;
constexpr int kButtonGap = 10;
constexpr int kButtonPadding = 24;
constexpr int kMinButtonWidth = 72;
constexpr int kMinDialogWidth = 220;
constexpr int kWrapColumns = 72;  // wrap width, in widths of "M"

// Fonts tried in order: Unicode first, then the alias every server has.
constexpr const char* kFonts[] = {"-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1",
                                  "fixed"};

struct ButtonWindow {
  Button button;
  Window window = 0;
  int x = 0, width = 0;
};

XChar2b ToChar(char32_t c, bool unicode) {
  const char32_t shown = c > (unicode ? 0xFFFFu : 0xFFu) ? U'?' : c;
  return {static_cast<unsigned char>(shown >> 8), static_cast<unsigned char>(shown)};
}

std::vector<XChar2b> ToChars(std::u32string_view text, bool unicode) {
  std::vector<XChar2b> chars;
  for (char32_t c : text) chars.push_back(ToChar(c, unicode));
  return chars;
}

class Dialog {
 public:
  Dialog(Display* display, XFontStruct* font, bool unicode, unsigned style)
      : display_(display), font_(font), unicode_(unicode), style_(style) {}
  ~Dialog() {
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    if (window_ != 0) XDestroyWindow(display_, window_);
    XFreeFont(display_, font_);
  }
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  void Create(std::string_view text, std::string_view caption);
  int Run(const bool& lost);

 private:
  int TextWidth(std::u32string_view text) const;
  int LineHeight() const { return font_->ascent + font_->descent; }
  void LayOut(std::string_view text);
  void SetNames(std::string_view text, std::string_view caption);
  void DrawText() const;
  void DrawButton(const ButtonWindow& button, bool is_default) const;
  void DrawButtons() const;
  void TakeFocus() const;
  std::optional<int> Handle(const XEvent& event);
  std::optional<int> HandleKey(XKeyEvent key);
  std::optional<int> HandleRelease(const XButtonEvent& release);

  Display* display_;
  XFontStruct* font_;
  bool unicode_;
  unsigned style_;
  Window window_ = 0;
  GC gc_ = nullptr;
  Atom delete_window_ = 0;
  std::vector<std::u32string> lines_;
  std::vector<ButtonWindow> buttons_;
  std::size_t default_ = 0;
  Window pressed_ = 0;
  int width_ = 0, height_ = 0, button_y_ = 0, button_height_ = 0;
};

int Dialog::TextWidth(std::u32string_view text) const {
  const std::vector<XChar2b> chars = ToChars(text, unicode_);
  return XTextWidth16(font_, chars.data(), static_cast<int>(chars.size()));
}

void Dialog::LayOut(std::string_view text) {
  const int screen = DefaultScreen(display_);
  const int wrap = std::min(kWrapColumns * TextWidth(U"M"), DisplayWidth(display_, screen) * 3 / 4);
  lines_ = WrapText(DecodeText(text), wrap, [this](char32_t c) {
    const XChar2b one = ToChar(c, unicode_);
    return XTextWidth16(font_, &one, 1);
  });
  // A text taller than the screen is cut; its last shown line says so.
  const int room = (DisplayHeight(display_, screen) * 9 / 10 - 4 * kMargin) / LineHeight() - 2;
  if (room > 0 && lines_.size() > static_cast<std::size_t>(room)) {
    lines_.resize(static_cast<std::size_t>(room));
    lines_.back() = U"...";
  }
  int text_width = 0;
  for (const std::u32string& line : lines_) text_width = std::max(text_width, TextWidth(line));
  button_height_ = LineHeight() + 12;
  int buttons_width = -kButtonGap;
  for (const Button& button : ButtonsOf(style_)) {
    const std::u32string label = DecodeText(button.label);
    const int width = std::max(kMinButtonWidth, TextWidth(label) + kButtonPadding);
    buttons_.push_back({button, 0, 0, width});
    buttons_width += width + kButtonGap;
  }
  width_ = std::max({kMinDialogWidth, text_width, buttons_width}) + 2 * kMargin;
  button_y_ = kMargin + static_cast<int>(lines_.size()) * LineHeight() + kMargin;
  height_ = button_y_ + button_height_ + kMargin;
  int x = (width_ - buttons_width) / 2;
  for (ButtonWindow& button : buttons_) {
    button.x = x;
    x += button.width + kButtonGap;
  }
}

void Dialog::SetNames(std::string_view text, std::string_view caption) {
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  // A request longer than the server takes would end the process with a
  // protocol error; a longer caption or text is cut in the property.
  long request_units = XExtendedMaxRequestSize(display_);
  if (request_units == 0) request_units = XMaxRequestSize(display_);
  const std::size_t longest = static_cast<std::size_t>(request_units) * 4 - 64;
  const auto set = [&](Window window, const char* name, Atom type, std::string_view value) {
    value = value.substr(0, longest);
    XChangeProperty(display_, window, XInternAtom(display_, name, False), type, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(value.data()),
                    static_cast<int>(value.size()));
  };
  const bool ascii = std::all_of(caption.begin(), caption.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  set(window_, "WM_NAME", ascii ? XA_STRING : utf8, caption);
  set(window_, "_NET_WM_NAME", utf8, caption);
  // The text as given, for scripts that check what a box says.
  set(window_, "_KORVAN_MESSAGE", utf8, text);
  set(window_, "WM_CLASS", XA_STRING, std::string_view("korvan\0Korvan", 14));
  const Atom dialog_type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog_type), 1);
  for (const ButtonWindow& button : buttons_)
    set(button.window, "WM_NAME", XA_STRING, button.button.label);
}

void Dialog::Create(std::string_view text, std::string_view caption) {
  LayOut(text);
  const int screen = DefaultScreen(display_);
  const Window root = RootWindow(display_, screen);
  const unsigned long black = BlackPixel(display_, screen), white = WhitePixel(display_, screen);
  const int x = std::max(0, (DisplayWidth(display_, screen) - width_) / 2);
  const int y = std::max(0, (DisplayHeight(display_, screen) - height_) / 3);
  window_ = XCreateSimpleWindow(display_, root, x, y, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), 1, black, white);
  XSelectInput(display_, window_, ExposureMask | KeyPressMask | StructureNotifyMask);
  for (ButtonWindow& button : buttons_) {
    button.window = XCreateSimpleWindow(display_, window_, button.x, button_y_,
                                        static_cast<unsigned>(button.width),
                                        static_cast<unsigned>(button_height_), 1, black, white);
    XSelectInput(display_, button.window, ExposureMask | ButtonPressMask | ButtonReleaseMask);
  }
  SetNames(text, caption);
  XSizeHints size{};
  size.flags = PPosition | PMinSize | PMaxSize;
  size.x = x, size.y = y;
  size.min_width = size.max_width = width_;
  size.min_height = size.max_height = height_;
  XSetWMNormalHints(display_, window_, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display_, window_, &hints);
  delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display_, window_, &delete_window_, 1);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XSetFont(display_, gc_, font_->fid);
  XSetForeground(display_, gc_, black);
  XMapSubwindows(display_, window_);
  XMapRaised(display_, window_);
}

void Dialog::DrawText() const {
  int y = kMargin + font_->ascent;
  for (const std::u32string& line : lines_) {
    const std::vector<XChar2b> chars = ToChars(line, unicode_);
    XDrawString16(display_, window_, gc_, kMargin, y, chars.data(), static_cast<int>(chars.size()));
    y += LineHeight();
  }
}

void Dialog::DrawButton(const ButtonWindow& button, bool is_default) const {
  XClearWindow(display_, button.window);
  const std::u32string label = DecodeText(button.button.label);
  const std::vector<XChar2b> chars = ToChars(label, unicode_);
  const int x = (button.width - TextWidth(label)) / 2;
  XDrawString16(display_, button.window, gc_, x, 6 + font_->ascent, chars.data(),
                static_cast<int>(chars.size()));
  // The default button, which Enter chooses and Tab moves, has a frame.
  if (is_default)
    XDrawRectangle(display_, button.window, gc_, 2, 2, static_cast<unsigned>(button.width - 5),
                   static_cast<unsigned>(button_height_ - 5));
}

void Dialog::DrawButtons() const {
  for (std::size_t i = 0; i < buttons_.size(); ++i) DrawButton(buttons_[i], i == default_);
}

void Dialog::TakeFocus() const {
  // Focus on a window the window manager has not shown yet may fail.
  const x11::IgnoredErrors ignored(display_);
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XSync(display_, False);
}

std::optional<int> Dialog::HandleKey(XKeyEvent key) {
  const KeySym symbol = XLookupKeysym(&key, 0);
  if (symbol == XK_Return || symbol == XK_KP_Enter || symbol == XK_space)
    return buttons_[default_].button.answer;
  if (symbol == XK_Escape) return CautiousAnswer(style_);
  if (symbol == XK_Tab || symbol == XK_ISO_Left_Tab || symbol == XK_Right || symbol == XK_Left) {
    const bool back = symbol == XK_ISO_Left_Tab || symbol == XK_Left || (key.state & ShiftMask);
    default_ = (default_ + (back ? buttons_.size() - 1 : 1)) % buttons_.size();
    DrawButtons();
    return std::nullopt;
  }
  for (const ButtonWindow& button : buttons_)
    if (symbol == static_cast<KeySym>(button.button.key)) return button.button.answer;
  return std::nullopt;
}

std::optional<int> Dialog::HandleRelease(const XButtonEvent& release) {
  const Window pressed = pressed_;
  pressed_ = 0;
  if (release.button != Button1 || release.window != pressed) return std::nullopt;
  for (const ButtonWindow& button : buttons_) {
    const bool inside = release.x >= 0 && release.y >= 0 && release.x < button.width &&
                        release.y < button_height_;
    if (button.window == release.window && inside) return button.button.answer;
  }
  return std::nullopt;
}

std::optional<int> Dialog::Handle(const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count != 0) break;
      if (event.xexpose.window == window_) DrawText();
      for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].window == event.xexpose.window) DrawButton(buttons_[i], i == default_);
      break;
    case MapNotify:
      if (event.xmap.window == window_) TakeFocus();
      break;
    case KeyPress:
      return HandleKey(event.xkey);
    case ButtonPress:
      if (event.xbutton.button == Button1) pressed_ = event.xbutton.window;
      break;
    case ButtonRelease:
      return HandleRelease(event.xbutton);
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == delete_window_)
        return CautiousAnswer(style_);
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) {
        window_ = 0;
        return CautiousAnswer(style_);
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

int Dialog::Run(const bool& lost) {
  for (;;) {
    while (!lost && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (auto answer = Handle(event)) return *answer;
    }
    if (lost) return CautiousAnswer(style_);
    pollfd wait{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&wait, 1, -1) < 0 && errno != EINTR) return CautiousAnswer(style_);
  }
}

std::pair<XFontStruct*, bool> LoadFont(Display* display) {
  for (const char* name : kFonts)
    if (XFontStruct* font = XLoadQueryFont(display, name)) return {font, font->max_byte1 > 0};
  return {nullptr, false};
}

}  // namespace

std::optional<int> ShowDialog(std::string_view text, std::string_view caption, unsigned style) {
  bool lost = false;  // outlives the connection, whose handler may set it
  const x11::OwnDisplay display(lost);
  if (display.get() == nullptr) return std::nullopt;
  auto [font, unicode] = LoadFont(display.get());
  if (font == nullptr) return std::nullopt;
  Dialog dialog(display.get(), font, unicode, style);
  dialog.Create(text, caption);
  return dialog.Run(lost);
}

}  // namespace platform::messagebox
