#!/usr/bin/python3
"""Event capture from regina while the test injects real input through
XTest, without a window manager and under openbox: the lines written
(pauses by range), the Caps Lock line, text runs, click merging, drags,
"+" append, removelastevent, a stop from a second process, a killed
capture followed by a new one, a replay of the file into the test window,
and captures and playback refused on servers without RECORD or XTEST.

usage: capture_test.py TESTWIN REGINA LIBRARY"""
import os
import re
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
import xharness  # noqa: E402
import windows_test as wt  # noqa: E402
from Xlib import X, XK, display as xdisplay  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

PAUSE = 'PAUSE'  # a pause line of at least the injector's gap


class Injector:
    """One XTest client: each step's events are sent together, and a gap
    between steps is either none or at least 600 ms (the threshold is 250)."""

    def __init__(self, display_name):
        self.display = xdisplay.Display(display_name)

    def keycode(self, name):
        return self.display.keysym_to_keycode(XK.string_to_keysym(name))

    def send(self, *events):
        for kind, detail in events:
            if kind == 'move':
                xtest.fake_input(self.display, X.MotionNotify, x=detail[0], y=detail[1])
            elif kind in ('down', 'up'):
                xtest.fake_input(self.display, X.ButtonPress if kind == 'down' else X.ButtonRelease,
                                 detail)
            else:
                xtest.fake_input(self.display, X.KeyPress if kind == 'press' else X.KeyRelease,
                                 self.keycode(detail))
        self.display.sync()

    def gap(self):
        time.sleep(0.65)

    def close(self):
        self.display.close()


def click(button=1):
    return [('down', button), ('up', button)]


def key(name, shift=False):
    events = [('press', name), ('release', name)]
    return [('press', 'Shift_L')] + events + [('release', 'Shift_L')] if shift else events


def read_lines(path):
    with open(path, 'rb') as f:
        data = f.read()
    lines = data.split(b'\r\n')
    return [line.decode() for line in lines[:-1]], lines[-1]


def matches(expected, actual):
    if len(expected) != len(actual):
        return False
    for e, a in zip(expected, actual):
        if e == PAUSE:
            found = re.fullmatch(r'f=pause\((\d+)\)', a)
            if not found or not 550 <= int(found.group(1)) <= 5000:
                return False
        elif e != a:
            return False
    return True


def check_lines(mode, label, expected, path):
    lines, rest = read_lines(path)
    mode.check(f'{label}: every line ends in CR LF', b'', rest)
    if not matches(expected, lines):
        mode.check(label, expected, lines)


def start_capture(mode, name, flag, before=''):
    """A regina capturing into the file until the flag file exists."""
    program = (f"{before}say starteventscapture({wt.quoted(name)})\n"
               f"do while stream({wt.quoted(flag)}, 'c', 'query exists') = ''; call pause 20; end\n"
               "say stopeventscapture()")
    process = xharness.start_rexx(wt.REGINA, wt.LIBRARY, mode.display, program)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not os.path.exists(name.rstrip('+ ')):
        time.sleep(0.02)
    time.sleep(0.3)  # the answer comes once the context is enabled; give regina its say
    return process


def end_capture(mode, process, flag, label):
    open(flag, 'w').close()
    out, err = process.communicate(timeout=30)
    os.remove(flag)
    mode.check(f'{label}: answers', ('0\n0\n', ''), (out, err))


def key_and_button_log(path):
    events = []
    with open(path) as f:
        for line in f:
            kind, *rest = line.split()
            if kind in ('KeyPress', 'KeyRelease'):
                events.append(f'{kind} {rest[2]} {int(rest[1]) & 1}')
            elif kind in ('ButtonPress', 'ButtonRelease'):
                events.append(f'{kind} {rest[0]} {rest[3]} {rest[4]}')
    return events


def strip_lone_shift(events):
    return events[:6] + events[8:] if events[6:8] == ['KeyPress Shift_L 0', 'KeyRelease Shift_L 1'] \
        else events


def check_capture_and_replay(mode):
    log = xharness.scratch_file(f'capture-{mode.with_wm}.log')
    _, window = mode.spawn('--title', f'{wt.TAG} Capture', '--log', log, '--geometry',
                           '400x300+100+100')
    mode.managed(window)
    mode.raise_window(window)
    x, y = mode.session.rectangle(window)[:2]
    mode.session.xdotool('windowfocus', '--sync', window)
    name = xharness.scratch_file(f'capture-{mode.with_wm}.rex')
    flag = name + '.stop'
    inject = Injector(mode.display)
    inject.send(('move', (x + 5, y + 5)))
    open(log, 'w').close()
    process = start_capture(mode, name, flag)
    inject.send(('move', (x + 50, y + 60)), *click())
    inject.gap()
    inject.send(*click())
    inject.gap()
    inject.send(('move', (x + 150, y + 100)), *click())
    inject.gap()
    inject.send(*key('Shift_L'), *key('a'), *key('b'), *key('1', True), *key('apostrophe', True),
                *key('bracketleft', True), *key('Return'), *key('c'))
    inject.gap()
    inject.send(('down', 1), ('move', (x + 200, y + 150)), ('up', 1))
    inject.send(('down', 4), ('up', 4))  # the wheel is not recorded
    end_capture(mode, process, flag, 'capture')
    # Shift alone is not recorded.
    injected = strip_lone_shift(key_and_button_log(log))
    check_lines(mode, 'the captured lines', [
        f'f=sendmouseevent("ABSOLUTE MOVE ",{x + 50},{y + 60})', 'f=sendmouseevent("LDBLCLICK")',
        PAUSE, f'f=sendmouseevent("ABSOLUTE MOVE ",{x + 150},{y + 100})',
        'f=sendmouseevent("LCLICK")', 'f=setcapslockoff()',
        'f=sendwindowtext(0,"ab!""{{}{RETURN}")', 'f=sendwindowtext(0,"c")',
        'f=sendmouseevent("LEFTDOWN")', f'f=sendmouseevent("ABSOLUTE MOVE ",{x + 200},{y + 150})',
        'f=sendmouseevent("LEFTUP")'], name)

    # The replay: the program that loaded the package calls the file.
    inject.send(('move', (x + 5, y + 5)))
    open(log, 'w').close()
    mode.rexx(f"call {wt.quoted(name)}", 'replay')
    wt.wait_for(lambda: len(key_and_button_log(log)) >= len(injected) - 2, 5)
    mode.check('the replay gives the window what was injected (the wheel aside)',
               injected[:-2], key_and_button_log(log))

    # Appending, with Caps Lock on at the start; a key line is never removed.
    mode.session.xdotool('key', 'Caps_Lock')
    process = start_capture(mode, name + '+', flag)
    inject.send(('move', (x + 300, y + 200)), *click(3), *key('z'))
    end_capture(mode, process, flag, 'append')
    mode.session.xdotool('key', 'Caps_Lock')
    tail = [f'f=sendmouseevent("ABSOLUTE MOVE ",{x + 300},{y + 200})', 'f=sendmouseevent("RCLICK")',
            'f=setcapslockon()', 'f=sendwindowtext(0,"Z")']
    lines, _ = read_lines(name)
    mode.check('"+" appends', tail, lines[-4:])
    mode.check('"+" keeps the lines before', 15, len(lines))
    mode.rexx(f"call removelastevent {wt.quoted(name)}", 'remove')
    mode.check('removelastevent leaves a key line', 15, len(read_lines(name)[0]))
    with open(name, 'r+b') as f:
        f.truncate(len(b''.join(line.encode() + b'\r\n' for line in lines[:-2])))
    mode.rexx(f"call removelastevent {wt.quoted(name)}", 'remove')
    mode.check('removelastevent takes the click and its move line', lines[:-4], read_lines(name)[0])
    inject.close()


def check_stop_and_kill(mode):
    name = xharness.scratch_file(f'second-{mode.with_wm}.rex')
    flag = name + '.stop'
    inject = Injector(mode.display)
    process = start_capture(mode, name, flag)
    inject.send(('move', (20, 20)), *click())
    # A playback meanwhile leaves the capture's hook fields alone.
    mode.rexx("call sendmouseevent 'MOVE', 0, 0", 'playback during a capture')
    mode.rexx('say stopeventscapture()', 'stop from a second process')
    inject.send(('move', (40, 40)), *click())
    time.sleep(0.3)
    mode.check('a stop from a second process ends the capture',
               ['f=sendmouseevent("ABSOLUTE MOVE ",20,20)', 'f=sendmouseevent("LCLICK")'],
               read_lines(name)[0])
    end_capture(mode, process, flag, 'stopped elsewhere')

    process = start_capture(mode, name, flag)
    process.send_signal(signal.SIGKILL)
    process.communicate()
    process = start_capture(mode, name, flag)
    inject.send(('move', (60, 60)), *click())
    end_capture(mode, process, flag, 'after a killed capture')
    mode.check('a capture after a killed one',
               ['f=sendmouseevent("ABSOLUTE MOVE ",60,60)', 'f=sendmouseevent("LCLICK")'],
               read_lines(name)[0])
    long_name = xharness.scratch_file('d' * 520)
    lines = mode.rexx(f"say starteventscapture({wt.quoted(long_name)})", 'long path')
    mode.check('a path over the block\'s 511 bytes refused, no file made',
               (['1'], False), (lines, os.path.exists(long_name)))
    inject.close()


def check_german_layout(mode):
    env = xharness.display_environment(mode.display)
    subprocess.run(['setxkbmap', 'de'], env=env, check=True)
    name = xharness.scratch_file(f'german-{mode.with_wm}.rex')
    flag = name + '.stop'
    inject = Injector(mode.display)
    try:
        process = start_capture(mode, name, flag)
        inject.send(*key('2', True))
        # python-xlib finds no keycode for ISO_Level3_Shift in the core map.
        mode.session.xdotool('key', 'ISO_Level3_Shift+q')
        inject.send(*key('y'), *key('z'))
        end_capture(mode, process, flag, 'german capture')
    finally:
        inject.close()
        subprocess.run(['setxkbmap', 'us'], env=env, check=True)
    mode.check('the recorder follows the German layout (Shift+2, AltGr+Q, Y and Z swapped)',
               ['f=setcapslockoff()', 'f=sendwindowtext(0,"""@yz")'], read_lines(name)[0])


def check_relative_window(mode):
    title = f'{wt.TAG} Say "hi"'
    _, window = mode.spawn('--title', title, '--geometry', '300x200+200+150')
    mode.managed(window)
    mode.raise_window(window)
    x, y = mode.session.rectangle(window)[:2]
    left, _, top, _ = mode.frame_extents(window)
    name = xharness.scratch_file(f'relwindow-{mode.with_wm}.rex')
    flag = name + '.stop'
    inject = Injector(mode.display)
    process = start_capture(mode, name, flag, f"call setcoordwindow {wt.quoted(title)}\n")
    inject.send(('move', (x + 30, y + 40)), *click())
    end_capture(mode, process, flag, 'relwindow capture')
    inject.close()
    quoted_title = title.replace('"', '""')
    mode.check('RELWINDOW lines from the coordinate window, its quotes doubled',
               [f'f=sendmouseevent("RELWINDOW MOVE {quoted_title}",{30 + left},{40 + top})',
                'f=sendmouseevent("LCLICK")'], read_lines(name)[0])
    mode.rexx("call setcoordwindow ''", 'clear coordinate window')


def check_missing_extensions():
    name = xharness.scratch_file('no-display.rex')
    rc, out, err = xharness.run_rexx(wt.REGINA, wt.LIBRARY, None, f"say starteventscapture({wt.quoted(name)})"
                                     " sendwindowtext(0, 'x') sendmouseevent('LCLICK')",
                                     None)
    wt.check('no display: refused at once, no file', (0, '1 0 0\n', '', False),
             (rc, out, err, os.path.exists(name)))
    for extension in ('RECORD', 'XTEST'):
        server, display = start_xvfb_without(extension)
        try:
            name = xharness.scratch_file(f'no-{extension}.rex')
            started = time.monotonic()
            lines = wt.rexx(display, f"say starteventscapture({wt.quoted(name)}); call stopeventscapture\n"
                            "say sendwindowtext(0, 'abc') sendmouseevent('LCLICK') setcapslockon()",
                            f'without {extension}')
            # Xvfb drops RECORD along with XTEST.
            expected = ['1', '0 0 0']
            wt.check(f'without {extension}: answers at once', (expected, True),
                     (lines, time.monotonic() - started < 10))
            wt.check(f'without {extension}: a refused capture makes no file', False,
                     os.path.exists(name))
        finally:
            xharness.stop(server)


def start_xvfb_without(extension):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '800x600x24', '-nolisten', 'tcp',
         '-extension', extension], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = xharness.read_line(read_end, 20)
    os.close(read_end)
    return server, ':' + number.strip()


def main():
    modes = [wt.Mode(False), wt.Mode(True)]
    try:
        for mode in modes:
            for case in (check_capture_and_replay, check_stop_and_kill, check_german_layout,
                         check_relative_window):
                case(mode)
                mode.clear()
        check_missing_extensions()
    finally:
        for mode in modes:
            mode.close()
    if wt.failures:
        sys.exit(f'{len(wt.failures)} checks failed')
    print('all checks passed')


if __name__ == '__main__':
    main()
