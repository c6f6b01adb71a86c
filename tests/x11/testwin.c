/* A test window for the X tests: a top-level window with the title, class,
   geometry and child windows asked for, which logs the input it receives.

   usage: testwin [options]
     --title TEXT         _NET_WM_NAME and WM_NAME, bytes as given
                          (default "testwin-<pid>")
     --wm-name-only TEXT  only WM_NAME
     --net-name-only TEXT only _NET_WM_NAME
     --no-title           neither
     --geometry WxH+X+Y   default 200x100+50+50, as user-specified hints
     --increments WxH     size increments (base size 0x0), as xterm has
     --child TEXT         a mapped 60x20 child window titled TEXT; repeatable,
                          placed in a row in the order given
     --class NAME         WM_CLASS NAME / Name (default testwin / Testwin)
     --withdrawn          never mapped
     --override           override-redirect
     --log FILE           appends one line per event, flushed per line

   It prints its window id in decimal once the window is mapped (at once
   when withdrawn or override-redirect), then runs until killed, or until a
   window manager delivers WM_DELETE_WINDOW (exit 0).

   Log lines (the window's or a child's; X Y relative to that window):
     KeyPress KEYCODE STATE KEYSYM, KeyRelease KEYCODE STATE KEYSYM
       (KEYSYM: the name of the keysym without Shift and Lock, so that the
       state alone tells whether Shift was down)
     ButtonPress BUTTON X Y XROOT YROOT, ButtonRelease ...
     MotionNotify X Y XROOT YROOT
     FocusIn, FocusOut
     ConfigureNotify X Y W H   (the window's own, X Y on the root) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { MAX_CHILDREN = 64, CHILD_WIDTH = 60, CHILD_HEIGHT = 20, CHILD_GAP = 5 };

enum TitleKind { TITLE_BOTH, TITLE_WM_ONLY, TITLE_NET_ONLY, TITLE_NONE };

struct Options {
  const char *title;
  enum TitleKind title_kind;
  const char *geometry;
  const char *increments;
  const char *children[MAX_CHILDREN];
  int child_count;
  const char *class_name;
  int withdrawn;
  int override_redirect;
  const char *log_path;
};

static void usage_error(const char *what) {
  fprintf(stderr, "testwin: %s\n", what);
  exit(2);
}

static const char *next_value(int argc, char **argv, int *i) {
  if (*i + 1 >= argc) usage_error("an option lacks its value");
  return argv[++*i];
}

static struct Options parse_options(int argc, char **argv) {
  struct Options o;
  memset(&o, 0, sizeof o);
  o.geometry = "200x100+50+50";
  o.class_name = "testwin";
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!strcmp(a, "--title")) { o.title = next_value(argc, argv, &i); o.title_kind = TITLE_BOTH; }
    else if (!strcmp(a, "--wm-name-only")) { o.title = next_value(argc, argv, &i); o.title_kind = TITLE_WM_ONLY; }
    else if (!strcmp(a, "--net-name-only")) { o.title = next_value(argc, argv, &i); o.title_kind = TITLE_NET_ONLY; }
    else if (!strcmp(a, "--no-title")) { o.title = NULL; o.title_kind = TITLE_NONE; }
    else if (!strcmp(a, "--geometry")) o.geometry = next_value(argc, argv, &i);
    else if (!strcmp(a, "--increments")) o.increments = next_value(argc, argv, &i);
    else if (!strcmp(a, "--child")) {
      if (o.child_count == MAX_CHILDREN) usage_error("too many children");
      o.children[o.child_count++] = next_value(argc, argv, &i);
    }
    else if (!strcmp(a, "--class")) o.class_name = next_value(argc, argv, &i);
    else if (!strcmp(a, "--withdrawn")) o.withdrawn = 1;
    else if (!strcmp(a, "--override")) o.override_redirect = 1;
    else if (!strcmp(a, "--log")) o.log_path = next_value(argc, argv, &i);
    else usage_error("unknown option");
  }
  return o;
}

static void set_bytes(Display *d, Window w, const char *property, const char *type, const char *text) {
  XChangeProperty(d, w, XInternAtom(d, property, False), XInternAtom(d, type, False), 8,
                  PropModeReplace, (const unsigned char *)text, (int)strlen(text));
}

static void set_title(Display *d, Window w, enum TitleKind kind, const char *text) {
  if (kind == TITLE_BOTH || kind == TITLE_NET_ONLY) set_bytes(d, w, "_NET_WM_NAME", "UTF8_STRING", text);
  if (kind == TITLE_BOTH || kind == TITLE_WM_ONLY) set_bytes(d, w, "WM_NAME", "STRING", text);
}

static void set_size_hints(Display *d, Window w, int x, int y, unsigned width, unsigned height,
                           const char *increments) {
  XSizeHints *hints = XAllocSizeHints();
  hints->flags = USPosition | USSize | PWinGravity;
  hints->x = x;
  hints->y = y;
  hints->width = (int)width;
  hints->height = (int)height;
  hints->win_gravity = NorthWestGravity;
  if (increments) {
    unsigned step_x = 0, step_y = 0;
    if (sscanf(increments, "%ux%u", &step_x, &step_y) != 2 || !step_x || !step_y)
      usage_error("--increments wants WxH");
    hints->flags |= PResizeInc | PBaseSize;
    hints->width_inc = (int)step_x;
    hints->height_inc = (int)step_y;
    hints->base_width = 0;
    hints->base_height = 0;
  }
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
}

static void set_class_and_hints(Display *d, Window w, const char *name) {
  char *res_class = strdup(name);
  if (res_class[0]) res_class[0] = (char)toupper((unsigned char)res_class[0]);
  XClassHint class_hint = {(char *)name, res_class};
  XSetClassHint(d, w, &class_hint);
  free(res_class);
  XWMHints wm_hints;
  memset(&wm_hints, 0, sizeof wm_hints);
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  XSetWMHints(d, w, &wm_hints);
}

static const long INPUT_EVENTS = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                 PointerMotionMask | FocusChangeMask;

static Window create_main_window(Display *d, const struct Options *o) {
  int x = 0, y = 0;
  unsigned width = 1, height = 1;
  int parsed = XParseGeometry(o->geometry, &x, &y, &width, &height);
  if (!(parsed & WidthValue) || !(parsed & HeightValue)) usage_error("--geometry wants WxH+X+Y");
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  attributes.override_redirect = o->override_redirect ? True : False;
  attributes.event_mask = INPUT_EVENTS | StructureNotifyMask;
  Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent,
                           InputOutput, CopyFromParent,
                           CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
  set_size_hints(d, w, x, y, width, height, o->increments);
  set_class_and_hints(d, w, o->class_name);
  Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &delete_window, 1);
  return w;
}

static void create_children(Display *d, Window parent, const struct Options *o) {
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
  attributes.event_mask = INPUT_EVENTS;
  for (int i = 0; i < o->child_count; i++) {
    Window child = XCreateWindow(d, parent, CHILD_GAP + i * (CHILD_WIDTH + CHILD_GAP), CHILD_GAP,
                                 CHILD_WIDTH, CHILD_HEIGHT, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    set_title(d, child, TITLE_BOTH, o->children[i]);
  }
  XMapSubwindows(d, parent);
}

static void log_key(FILE *log, const char *kind, XKeyEvent *event) {
  /* The keysym as typed without Shift and Lock, so that shifted keys log
     the same name and the state tells them apart. */
  XKeyEvent plain = *event;
  plain.state &= ~(unsigned)(ShiftMask | LockMask);
  char text[32];
  KeySym keysym = NoSymbol;
  XLookupString(&plain, text, sizeof text, &keysym, NULL);
  const char *name = keysym == NoSymbol ? NULL : XKeysymToString(keysym);
  fprintf(log, "%s %u %u %s\n", kind, event->keycode, event->state, name ? name : "NoSymbol");
}

static void log_configure(FILE *log, Display *d, XConfigureEvent *event) {
  /* A real event counts from the parent, which is a frame under a window
     manager; a synthetic one (from the window manager) is on the root. */
  int x = event->x, y = event->y;
  if (!event->send_event) {
    Window ignored;
    XTranslateCoordinates(d, event->window, DefaultRootWindow(d), -event->border_width,
                          -event->border_width, &x, &y, &ignored);
  }
  fprintf(log, "ConfigureNotify %d %d %d %d\n", x, y, event->width, event->height);
}

static void log_event(FILE *log, Display *d, Window main_window, XEvent *e) {
  switch (e->type) {
  case KeyPress: log_key(log, "KeyPress", &e->xkey); break;
  case KeyRelease: log_key(log, "KeyRelease", &e->xkey); break;
  case ButtonPress:
  case ButtonRelease:
    fprintf(log, "%s %u %d %d %d %d\n", e->type == ButtonPress ? "ButtonPress" : "ButtonRelease",
            e->xbutton.button, e->xbutton.x, e->xbutton.y, e->xbutton.x_root, e->xbutton.y_root);
    break;
  case MotionNotify:
    fprintf(log, "MotionNotify %d %d %d %d\n", e->xmotion.x, e->xmotion.y, e->xmotion.x_root,
            e->xmotion.y_root);
    break;
  case FocusIn:
  case FocusOut:
    /* Those of the pointer's window while the focus is PointerRoot are no
       focus of this window. */
    if (e->xfocus.detail != NotifyPointer) fputs(e->type == FocusIn ? "FocusIn\n" : "FocusOut\n", log);
    break;
  case ConfigureNotify:
    if (e->xconfigure.window == main_window) log_configure(log, d, &e->xconfigure);
    break;
  default: return;
  }
  fflush(log);
}

static int is_delete_request(Display *d, XEvent *e) {
  return e->type == ClientMessage && e->xclient.format == 32 &&
         e->xclient.message_type == XInternAtom(d, "WM_PROTOCOLS", False) &&
         (Atom)e->xclient.data.l[0] == XInternAtom(d, "WM_DELETE_WINDOW", False);
}

static void announce(Window w) {
  printf("%lu\n", (unsigned long)w);
  fflush(stdout);
}

int main(int argc, char **argv) {
  struct Options o = parse_options(argc, argv);
  char default_title[64];
  if (o.title_kind != TITLE_NONE && !o.title) {
    snprintf(default_title, sizeof default_title, "testwin-%ld", (long)getpid());
    o.title = default_title;
  }
  FILE *log = NULL;
  if (o.log_path && !(log = fopen(o.log_path, "a"))) usage_error("cannot open the log");
  Display *d = XOpenDisplay(NULL);
  if (!d) usage_error("cannot open the display");
  Window w = create_main_window(d, &o);
  if (o.title_kind != TITLE_NONE) set_title(d, w, o.title_kind, o.title);
  create_children(d, w, &o);
  if (o.withdrawn || o.override_redirect) {
    if (o.override_redirect) XMapWindow(d, w);
    XSync(d, False);
    announce(w);
  } else {
    XMapWindow(d, w);
  }
  int announced = o.withdrawn || o.override_redirect;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (!announced && e.type == MapNotify && e.xmap.window == w) {
      announce(w);
      announced = 1;
    }
    if (is_delete_request(d, &e)) return 0;
    if (log) log_event(log, d, w, &e);
  }
}
