#!/usr/bin/python3
"""The window functions from regina against real X servers, each case
without a window manager and under openbox: lookup by title and child
text, the listing, positions and show states, the foreground, texts and
files, and windows, window managers and servers that go away.

usage: windows_test.py TESTWIN REGINA LIBRARY"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
import xharness  # noqa: E402

TESTWIN, REGINA, LIBRARY = sys.argv[1], sys.argv[2], sys.argv[3]
TAG = f'Kw{os.getpid()}'
failures = []


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {label}: expected {expected!r}, got {actual!r}')


def wait_for(condition, limit=5):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def rexx(display, text, label, extras=None):
    """The program's output lines; a failed run counts as a failure."""
    rc, out, err = xharness.run_rexx(REGINA, LIBRARY, display, text, extras)
    if rc != 0 or err:
        check(f'{label}: regina ends cleanly', (0, ''), (rc, err))
    return out.splitlines()


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


class Mode:
    """One X server, with or without openbox, and the windows a case made."""

    def __init__(self, with_wm, screen='1024x768x24'):
        self.with_wm = with_wm
        self.name = 'openbox' if with_wm else 'no window manager'
        self.server, self.display = xharness.start_xvfb(screen)
        self.session = xharness.Session(self.display)
        self.openbox = xharness.start_openbox(self.display) if with_wm else None
        self.processes = []
        if with_wm:
            self.await_openbox_ready()

    def await_openbox_ready(self):
        """openbox names its check window before it has finished starting,
        and a window mapped meanwhile may never be managed: probe windows
        until one is."""
        for _ in range(10):
            try:
                # It prints its id only once its window is mapped.
                probe, _ = xharness.spawn_testwin(TESTWIN, self.display, '--title', f'{TAG} probe',
                                                  limit=1)
            except xharness.HarnessError:
                continue
            xharness.stop(probe)
            return
        raise xharness.HarnessError('openbox manages no window')

    def spawn(self, *args):
        process, window = xharness.spawn_testwin(TESTWIN, self.display, *args)
        self.processes.append(process)
        return process, window

    def clear(self):
        for process in self.processes:
            xharness.stop(process)
        self.processes = []

    def close(self):
        self.clear()
        self.session.close_connection()
        xharness.stop(self.openbox)
        xharness.stop(self.server)

    def rexx(self, text, label, extras=None):
        return rexx(self.display, text, f'{self.name}: {label}', extras)

    def check(self, label, expected, actual):
        check(f'{self.name}: {label}', expected, actual)

    def raise_window(self, window):
        """Raises the window, with a window manager until its stacking list
        has the window on top (xdotool waits only for the activation)."""
        if self.with_wm:
            self.session.xdotool('windowactivate', '--sync', window)
            wait_for(lambda: (self.session.numbers(self.session.root, '_NET_CLIENT_LIST_STACKING')
                              or [0])[-1] == window)
        else:
            self.session.xdotool('windowraise', window)

    def managed(self, window):
        return wait_for(lambda: not self.with_wm or
                        window in (self.session.numbers(self.session.root, '_NET_CLIENT_LIST') or []))

    def frame_extents(self, window):
        extents = self.session.numbers(window, '_NET_FRAME_EXTENTS') if self.with_wm else None
        return extents or [0, 0, 0, 0]


def check_lookup(mode):
    _, one = mode.spawn('--title', f'{TAG} Alpha one', '--child', 'OK button', '--child', 'Cancel')
    _, two = mode.spawn('--title', f'{TAG} Alpha two')
    _, untitled = mode.spawn('--no-title')
    for window in (one, two, untitled):
        mode.managed(window)
    cancel = [c for c in mode.session.children(one) if mode.session.text(c, 'WM_NAME') == 'Cancel'][0]
    mode.raise_window(two)
    front = mode.rexx(f"""
        say getwindow({quoted(TAG.lower() + ' alpha one')})
        say getwindow({quoted(TAG.upper() + ' ALPHA ONE')})
        say getwindow('Alpha one')
        say getwindow({quoted(TAG + ' alpha')})
        say getwindow({quoted(TAG + ' alpha')}, 'cancel')
        say getwindowwithchild({quoted(TAG + ' alpha')}, 'cancel')
        say getwindowwithchild({quoted(TAG + ' alpha')}, 'nothing')
        say getwindowwithchild({quoted(TAG + ' alpha two')}, '')
        say getwindow({quoted(TAG + ' alpha one')}, 'CANC')
        say getwindow({quoted(TAG + ' alpha one')}, 'utton')
        say getwindow({quoted(TAG + ' alpha one')}, '')
        say getwindow('')""", 'lookup')
    check_lines(mode, 'lookup', front, [
        ('lower-case prefix', one), ('upper-case prefix', one), ('middle of a title', 0),
        ('front first', two), ('child not matching: the top-level window', two),
        ('getwindowwithchild: the next title match', one), ('no child anywhere', 0),
        ('empty child prefix', two), ('the child', cancel), ('middle of a child text', one),
        ('empty child argument', one), ('empty title: the untitled window', untitled)])
    mode.raise_window(one)
    check_lines(mode, 'after a raise', mode.rexx(f"say getwindow({quoted(TAG + ' alpha')})",
                                                 'raise'), [('front first', one)])
    mode.clear()


def check_lines(mode, label, lines, expected):
    for index, (what, value) in enumerate(expected):
        got = lines[index] if index < len(lines) else None
        mode.check(f'{label}: {what}', str(value), got)


def check_listing(mode):
    long_title = f'{TAG} long ' + 'x' * 5000
    _, plain = mode.spawn('--title', f'{TAG} Liste ü "q"')
    _, untitled = mode.spawn('--no-title')
    _, long_window = mode.spawn('--title', long_title)
    for window in (plain, untitled, long_window):
        mode.managed(window)
    lines = mode.rexx(f"""
        call toplevelwindowlist 'w'
        do i = 1 to w.0
          say w.hwnd.i length(w.title.i) w.title.i
        end
        say 'whole' length(getwindowtitle({long_window})) (getwindowtitle({long_window}) == {quoted(long_title)})
        say 'found' getwindow({quoted(long_title[:5000])})""", 'listing')
    listed = {}
    for line in lines[:-2]:
        window, length, title = line.split(' ', 2)
        listed[int(window)] = (int(length), title)
    mode.check('listing: only the titled test windows', {plain, long_window}, set(listed))
    mode.check('listing: upper case', (len(f'{TAG} Liste ü "q"'.encode()), f'{TAG.upper()} LISTE ü "Q"'),
               listed.get(plain))
    mode.check('listing: 1023 bytes of a long title', (1023, long_title[:1023].upper()),
               listed.get(long_window))
    mode.check('getwindowtitle: the whole long title', f'whole {len(long_title)} 1', lines[-2])
    mode.check('a 5000-byte prefix is cut at 1023', f'found {long_window}', lines[-1])
    mode.clear()


def position_of(mode, window, label):
    line = mode.rexx(f"call getwindowpos {window}, 'p'; say p.x p.y p.cx p.cy p.show", label)
    return line[0] if line else None


def set_position(mode, window, x, y, cx, cy, show, label):
    return mode.rexx(f"""p.x = {x}; p.y = {y}; p.cx = {cx}; p.cy = {cy}; p.show = '{show}'
        say setwindowpos({window}, 'p')
        call getwindowpos {window}, 'p'; say p.x p.y p.cx p.cy p.show""", label)


def check_positions(mode):
    _, window = mode.spawn('--title', f'{TAG} place', '--child', 'kid')
    mode.managed(window)
    # A child window is placed in screen coordinates too.
    x, y, _, _ = mode.session.rectangle(window)
    lines = mode.rexx(f"""kid = getwindow({quoted(TAG + ' place')}, 'kid')
        p.x = {x + 30}; p.y = {y + 10}; p.cx = 40; p.cy = 15; p.show = 'NORMAL'
        call setwindowpos kid, 'p'; call getwindowpos kid, 'p'; say p.x p.y p.cx p.cy p.show""",
                      'child')
    mode.check('a child placed on the screen', [f'{x + 30} {y + 10} 40 15 NORMAL'], lines)
    if not mode.with_wm:
        # 20 high, its bottom 100 above the bottom of the 768-high screen.
        mode.session.xdotool('windowsize', '--sync', window, 300, 20)
        mode.session.xdotool('windowmove', '--sync', window, 10, 648)
        mode.check('placed by xdotool', '10 648 300 20 NORMAL', position_of(mode, window, 'xdotool'))
    lines = set_position(mode, window, 100, 120, 300, 200, 'NORMAL', 'round trip')
    mode.check('round trip', ['0', '100 120 300 200 NORMAL'], lines)
    left, right, top, bottom = mode.frame_extents(window)
    mode.check('client where the extents put it', (100 + left, 120 + top, 300 - left - right,
                                                   200 - top - bottom), mode.session.rectangle(window))
    lines = set_position(mode, window, 30, 40, 0, -5, '', 'sizes below 1')
    got = lines[1].split() if len(lines) > 1 else []
    mode.check('sizes below 1: the corner stays', ['30', '40'], got[:2])
    mode.check('sizes below 1: a window of at least 1', True,
               all(int(v) >= 1 for v in got[2:4]) if len(got) >= 4 else False)
    xterm = subprocess.Popen(['xterm', '-T', f'{TAG} xterm', '-geometry', '40x10+0+0'],
                             env=xharness.display_environment(mode.display),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    mode.processes.append(xterm)
    found = mode.rexx(f"""do 500 until h <> 0; h = getwindow({quoted(TAG + ' xterm')})
        if h = 0 then address system 'sleep 0.02'; end; say h""", 'xterm')
    xterm_window = int(found[0]) if found else 0
    # xterm names its window before it maps and sizes it.
    wait_for(lambda: mode.session.window(xterm_window).get_attributes().map_state == 2)
    mode.managed(xterm_window)
    got = set_position(mode, xterm_window, 200, 150, 400, 300, 'NORMAL', 'xterm')[1].split()
    mode.check('xterm: the corner exact', ['200', '150', 'NORMAL'], [got[0], got[1], got[4]])
    mode.check(f'xterm: {got[2]} x {got[3]} within one 6 x 13 step of 400 x 300', (True, True),
               (abs(int(got[2]) - 400) < 6, abs(int(got[3]) - 300) < 13))
    mode.clear()


def check_states(mode):
    title = f'{TAG} states'
    _, window = mode.spawn('--title', title)
    mode.managed(window)
    set_position(mode, window, 110, 90, 320, 240, 'NORMAL', 'states: start')
    lines = set_position(mode, window, 0, 0, 0, 0, 'MAXIMIZED', 'maximise')
    mode.check('maximised: the restore rectangle', ['0', '110 90 320 240 MAXIMIZED'], lines)
    state = mode.session.numbers(window, '_NET_WM_STATE') or []
    mode.check('maximised: both atoms', True,
               mode.session.atom('_NET_WM_STATE_MAXIMIZED_VERT') in state and
               mode.session.atom('_NET_WM_STATE_MAXIMIZED_HORZ') in state)
    lines = set_position(mode, window, 60, 70, 250, 150, 'NORMAL', 'restore')
    mode.check('normal again, where asked', ['0', '60 70 250 150 NORMAL'], lines)
    lines = set_position(mode, window, 0, 0, 0, 0, 'MINIMIZED', 'minimise')
    mode.check('minimised', ['0', '60 70 250 150 MINIMIZED'], lines)
    mode.check('minimised: iconic per xprop', True,
               'Iconic' in mode.session.xprop(window, 'WM_STATE'))
    set_position(mode, window, 60, 70, 250, 150, 'NORMAL', 'from minimised')
    lines = mode.rexx(f"""p.show = 'HIDDEN'; call setwindowpos {window}, 'p'
        call getwindowpos {window}, 'p'; say p.show
        h = getwindow({quoted(title)}); say h
        p.x = 80; p.y = 90; p.cx = 200; p.cy = 120; p.show = 'NORMAL'
        call setwindowpos h, 'p'; call getwindowpos h, 'p'; say p.x p.y p.cx p.cy p.show""",
                      'hide and show')
    mode.check('hidden, found, shown again', ['HIDDEN', str(window), '80 90 200 120 NORMAL'], lines)
    mode.check('shown: viewable', 2, mode.session.window(window).get_attributes().map_state)
    mode.clear()


def check_foreground(mode):
    _, first = mode.spawn('--title', f'{TAG} fg first')
    _, second = mode.spawn('--title', f'{TAG} fg second')
    mode.managed(first)
    mode.managed(second)
    lines = mode.rexx(f"""say setforegroundwindow('ignored', {quoted(TAG + ' FG FIRST')})
        say getforegroundwindow()
        say setforegroundwindow({second})
        say getforegroundwindow()
        say setforegroundwindow(0) setforegroundwindow('x', 'no such title') setforegroundwindow(12345)""",
                      'foreground')
    tool = 'getactivewindow' if mode.with_wm else 'getwindowfocus'
    active = mode.session.xdotool(tool).strip()
    mode.check('foreground', ['0', str(first), '0', str(second), '1 1 1'], lines)
    mode.check(f'foreground as xdotool {tool} sees it', str(second), active)
    mode.clear()


def check_texts(mode):
    _, window = mode.spawn('--title', f'{TAG} text')
    snowman = f'{TAG} Grüße ☃'
    crlf = scratch('crlf.txt')
    with open(crlf, 'wb') as f:
        f.write(b'line one\r\nline two\r\n')
    saved = scratch('title.txt')
    lines = mode.rexx(f"""say setwindowtitle({window}, {quoted(snowman)})
        call getwindowvariable {window}, 'v'; say v
        call getwindowfile {window}, {quoted(saved)}
        say sendwindowfile({window}, {quoted(crlf)})
        say c2x(getwindowtitle({window}))
        say sendwindowfile({window}, 'no-such-file.txt')
        say '[' || getwindowtitle({window}) || ']'
        say setwindowtitle({window}, copies('z', 5000)) length(getwindowtitle({window}))
        say setwindowtitle({window}, 'Café')""", 'texts')
    mode.check('texts', ['0', snowman, '0', 'line one\r\nline two\r\n'.encode().hex().upper(),
                         '0', '[]', '0 1023', '0'], lines)
    with open(saved, 'rb') as f:
        mode.check('getwindowfile: the bytes, no line end', snowman.encode(), f.read())
    mode.check('setwindowtitle: _NET_WM_NAME', 'Café', mode.session.text(window, '_NET_WM_NAME'))
    mode.check('setwindowtitle: WM_NAME as Latin-1', 'Café'.encode('latin-1'),
               bytes(mode.session.raw(window, 'WM_NAME')))
    created = scratch('created.txt')
    mode.rexx(f"call setwindowtitle {window}, 'ff'x || 'not UTF-8'; call getwindowfile 0, {quoted(created)}",
              'invalid UTF-8')
    for name in ('_NET_WM_NAME', 'WM_NAME'):
        mode.check(f'invalid UTF-8: {name} holds the bytes', b'\xffnot UTF-8',
                   bytes(mode.session.raw(window, name)))
    mode.check('getwindowfile of handle 0: the file made empty', (True, 0),
               (os.path.exists(created), os.path.getsize(created) if os.path.exists(created) else None))
    # WM_NAME alone, as Latin-1 STRING and as compound text: read as UTF-8.
    _, latin1 = mode.spawn('--wm-name-only', 'caf\udce9')
    _, compound = mode.spawn('--no-title')
    subprocess.run(['xprop', '-id', str(compound), '-f', 'WM_NAME', '8t', '-set', 'WM_NAME', 'x ☃ y'],
                   env=xharness.display_environment(mode.display, {'LC_ALL': 'C.UTF-8'}),
                   check=True, timeout=20)
    mode.check('compound text written by xprop', mode.session.atom('COMPOUND_TEXT'),
               mode.session.window(compound).get_full_property(
                   mode.session.atom('WM_NAME'), 0).property_type)
    mode.check('WM_NAME only: read as UTF-8', ['café', 'x ☃ y'],
               mode.rexx(f'say getwindowtitle({latin1}); say getwindowtitle({compound})', 'WM_NAME'))
    mode.rexx(f'call setwindowtitle {window}, {quoted(snowman)}', 'utf-8 title')
    shown = subprocess.run(['xprop', '-id', str(window), '_NET_WM_NAME', 'WM_NAME'],
                           env=xharness.display_environment(mode.display, {'LC_ALL': 'C.UTF-8'}),
                           capture_output=True, text=True, timeout=20).stdout
    mode.check('xprop shows the UTF-8 title in both properties', 2, shown.count('Grüße ☃'))
    mode.clear()


def scratch(name):
    return xharness.scratch_file(name)


def check_bad_handles(mode):
    root = mode.session.root.id
    lines = mode.rexx(f"""say getwindowtitle(0) getwindowtitle(-1) getwindowtitle('abc') getwindowtitle(123456)
        say setwindowtitle(0, 'x') setwindowtitle(-7, 'x')
        say getwindowpos(0, 'p') getwindowpos('abc', 'p') setwindowpos(0, 'p')
        drop p.; say getwindowpos(-5, 'p') p.x p.y p.cx p.cy p.show
        say setwindowpos(-5, 'p') setwindowpos(123456, 'p')
        call getwindowvariable -5, 'v'; say '[' || v || ']'
        say getwindowpos({root}, 'r') r.x r.y r.cx r.cy r.show""", 'bad handles')
    mode.check('bad handles', ['1 1 1 1', '1 1', '1 1 1', '0 0 768 0 0 NORMAL', '0 0', '[]',
                               '0 0 0 1024 768 NORMAL'], lines)


def check_vanishing(mode):
    process, window = mode.spawn('--title', f'{TAG} doomed')
    lines = mode.rexx(f"""h = getwindow({quoted(TAG + ' doomed')}); say h
        address system 'kill -9 {process.pid}'
        do 250 while getwindowtitle(h) <> '1'; address system 'sleep 0.02'; end
        say getwindowtitle(h) setwindowtitle(h, 'x') setforegroundwindow(h)
        say getwindowpos(h, 'p') p.x p.y p.cx p.cy p.show setwindowpos(h, 'p')
        call getwindowvariable h, 'v'; say '[' || v || ']' getwindow({quoted(TAG + ' doomed')})""",
                      'killed window')
    mode.check('a window killed between calls', [str(window), '1 1 1', '0 0 768 0 0 NORMAL 0',
                                                 '[] 0'], lines)
    mode.clear()


def check_stand_in(mode):
    """A client list that names a destroyed window, then stale properties."""
    _, one = mode.spawn('--title', f'{TAG} listed one')
    _, two = mode.spawn('--title', f'{TAG} listed two')
    gone = mode.session.root.create_window(0, 0, 10, 10, 0, 0)
    gone_id = gone.id
    gone.destroy()
    stand_in = xharness.StandInWM(mode.session, [one, gone_id, two])
    program = f"""call toplevelwindowlist 'w'; list = ''
        do i = 1 to w.0; list = list w.hwnd.i; end; say strip(list)
        say getwindow('') getwindow({quoted(TAG + ' listed')})"""
    mode.check('a listing that meets a vanished window', [f'{two} {one}', f'0 {two}'],
               mode.rexx(program, 'stand-in'))
    stand_in.end()
    lines = mode.rexx(program, 'stale stand-in')
    mode.check('stale properties: no window manager', f'0 {two}',
               lines[1] if len(lines) > 1 else None)
    stand_in.remove()
    mode.clear()


def check_openbox_ends(mode):
    _, window = mode.spawn('--title', f'{TAG} survivor')
    mode.managed(window)
    mode.openbox.send_signal(signal.SIGKILL)
    mode.openbox.wait()
    mode.openbox = None
    start = time.monotonic()
    lines = mode.rexx(f"""h = getwindow({quoted(TAG + ' survivor')}); say h
        p.x = 15; p.y = 25; p.cx = 210; p.cy = 110; p.show = 'NORMAL'
        call setwindowpos h, 'p'; call getwindowpos h, 'p'; say p.x p.y p.cx p.cy p.show
        say setforegroundwindow(h)""", 'openbox ended')
    mode.check('openbox ended mid-run', [str(window), '15 25 210 110 NORMAL', '0'], lines)
    mode.check('openbox ended: no waits', True, time.monotonic() - start < 3)
    mode.clear()


def check_message_box(mode):
    caption = f'{TAG} box'
    box = xharness.start_rexx(REGINA, LIBRARY, mode.display,
                              f"say displaymessage({quoted(caption)}, 'Proceed?')",
                              {'KORVAN_MESSAGEBOX': 'x11'})
    lines = mode.rexx(f"""do 500 until h <> 0; h = getwindow({quoted(caption)})
        if h = 0 then address system 'sleep 0.02'; end
        say h getwindow({quoted(caption)}, 'ok')""", 'message box')
    handles = lines[0].split() if lines else ['0', '0']
    box_window = int(handles[0])
    buttons = mode.session.children(box_window) if box_window else []
    mode.check('message box found by its caption', True, box_window != 0)
    mode.check('its button among the children', True, int(handles[1]) in buttons)
    wait_for(lambda: mode.session.display.get_input_focus().focus.id == box_window)
    mode.session.xdotool('key', 'Return')
    try:
        out, _ = box.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        box.kill()
        out, _ = box.communicate()
    mode.check('closed with Return', 'OK', out.strip())


def check_no_display():
    for display, label in ((None, 'no DISPLAY'), (':4097', 'an unreachable display')):
        start = time.monotonic()
        lines = rexx(display, """call toplevelwindowlist 'w'; say w.0 getwindow('x') getwindow('')
            say getwindowtitle(5) setwindowtitle(5, 'x') setforegroundwindow(5) getforegroundwindow()
            say getwindowpos(5, 'p') p.x p.y p.cx p.cy p.show setwindowpos(5, 'p')""", label)
        check(label, ['0 0 0', '1 1 1 0', '0 0 0 0 0 NORMAL 0'], lines)
        check(f'{label}: at once', True, time.monotonic() - start < 2)


def check_server_killed():
    server, display = xharness.start_xvfb()
    _, window = xharness.spawn_testwin(TESTWIN, display, '--title', f'{TAG} last')
    lines = rexx(display, f"""h = getwindow({quoted(TAG + ' last')}); say h
        address system 'kill -9 {server.pid}'
        do 250 while getwindowtitle(h) <> '1'; address system 'sleep 0.02'; end
        call toplevelwindowlist 'w'; say getwindowtitle(h) w.0 getwindow('') getforegroundwindow()
        say 'goes on'""", 'server killed')
    check('the X server killed mid-run', [str(window), '1 0 0 0', 'goes on'], lines)
    xharness.stop(server)


def main():
    # The cases that end a window manager or a server run last.
    modes = [Mode(False), Mode(True)]
    try:
        for mode in modes:
            for case in (check_lookup, check_listing, check_positions, check_states,
                         check_foreground, check_texts, check_bad_handles, check_vanishing,
                         check_message_box):
                case(mode)
        check_stand_in(modes[0])
        check_openbox_ends(modes[1])
        check_no_display()
        check_server_killed()
    finally:
        for mode in modes:
            mode.close()
    if failures:
        sys.exit(f'{len(failures)} checks failed')
    print('all checks passed')


if __name__ == '__main__':
    main()
