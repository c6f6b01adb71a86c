#!/usr/bin/python3
"""The X tests' harness and test window: the window shows the titles,
class, children and geometry asked for, logs the keys and clicks sent to
it, and closes on WM_DELETE_WINDOW; the stand-in window manager's
properties are what others read; openbox counts as a window manager while
it runs and not after it is killed; REXX programs run with the package.

usage: harness_test.py TESTWIN REGINA LIBRARY"""
import sys
import time

sys.dont_write_bytecode = True
import xharness  # noqa: E402
from Xlib import X, XK  # noqa: E402

TESTWIN, REGINA, LIBRARY = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {label}: expected {expected!r}, got {actual!r}')


def spawn(display, *args):
    return xharness.spawn_testwin(TESTWIN, display, *args)


def wait_for(condition, limit=5):
    """Whether the condition came true within limit seconds."""
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


LONG = 'long title ' * 454 + 'end!!!'
LATIN1 = 'caf\udce9'  # the byte E9 alone, as a Latin-1 STRING has it
# (options, _NET_WM_NAME, WM_NAME)
TITLES = [
    (['--title', 'Grüße "quoted"'], 'Grüße "quoted"', 'Grüße "quoted"'),
    (['--title', LONG], LONG, LONG),
    (['--wm-name-only', LATIN1], None, LATIN1),
    (['--net-name-only', 'net only'], 'net only', None),
    (['--no-title'], None, None),
]


def check_titles(session, processes):
    check('a 5000-byte title', 5000, len(LONG.encode()))
    for options, net_name, wm_name in TITLES:
        process, window = spawn(session.name, *options)
        processes.append(process)
        check(f'_NET_WM_NAME of {options[0]}', net_name, session.text(window, '_NET_WM_NAME'))
        check(f'WM_NAME of {options[0]}', wm_name, session.text(window, 'WM_NAME'))
    process, window = spawn(session.name)
    processes.append(process)
    check('default title', f'testwin-{process.pid}', session.text(window, '_NET_WM_NAME'))
    check('default class', b'testwin\0Testwin\0', session.raw(window, 'WM_CLASS'))


def check_kinds(session, processes):
    """Withdrawn and override-redirect windows, and another class."""
    process, window = spawn(session.name, '--withdrawn', '--class', 'hidden', '--title', 'w')
    processes.append(process)
    attributes = session.window(window).get_attributes()
    check('withdrawn: never mapped', X.IsUnmapped, attributes.map_state)
    check('withdrawn: its class', b'hidden\0Hidden\0', session.raw(window, 'WM_CLASS'))
    process, window = spawn(session.name, '--override', '--title', 'o')
    processes.append(process)
    attributes = session.window(window).get_attributes()
    check('override: mapped', X.IsViewable, attributes.map_state)
    check('override: redirect', 1, attributes.override_redirect)


def log_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def check_input(session, log_path, processes):
    """A key and a click on the window and a click on a child reach the log
    with the coordinates sent."""
    process, window = spawn(session.name, '--title', 'input', '--geometry', '300x120+10+20',
                            '--child', 'first', '--child', 'second', '--log', log_path)
    processes.append(process)
    check('titled window exists', True, session.exists(window))
    check('geometry without a window manager', (10, 20, 300, 120), session.rectangle(window))
    children = session.children(window)
    check('children in order', ['first', 'second'], [session.text(c, 'WM_NAME') for c in children])
    check('child texts in _NET_WM_NAME', ['first', 'second'],
          [session.text(c, '_NET_WM_NAME') for c in children])
    check('second child placed in the row', (10 + 70, 20 + 5, 60, 20), session.rectangle(children[1]))
    session.xdotool('key', '--window', window, 'a', 'shift+b')
    session.xdotool('mousemove', '--window', window, 100, 50, 'click', '1')
    session.xdotool('mousemove', '--window', children[1], 7, 9, 'click', '3')
    wanted = ['ButtonPress 1 100 50 110 70', 'ButtonRelease 1 100 50 110 70',
              'ButtonPress 3 7 9 87 34', 'ButtonRelease 3 7 9 87 34']
    wait_for(lambda: wanted[-1] in log_lines(log_path))
    lines = log_lines(log_path)
    a, b = (session.display.keysym_to_keycode(XK.string_to_keysym(k)) for k in 'ab')
    keys = [line for line in lines if line.startswith('Key')]
    check('a pressed and released', [f'KeyPress {a} 0 a', f'KeyRelease {a} 0 a'], keys[:2])
    check('shift+b: keysym b, Shift in the state', True, f'KeyPress {b} {X.ShiftMask} b' in keys)
    check('clicks logged', wanted, [line for line in lines if line.startswith('Button')])
    check('motion logged', True, 'MotionNotify 100 50 110 70' in lines)
    session.close(window)
    try:
        check('WM_DELETE_WINDOW ends it with 0', 0, process.wait(timeout=5))
    except Exception:
        check('WM_DELETE_WINDOW ends it', True, False)


def check_stand_in(session, processes):
    """Its properties as another client reads them, a client list naming a
    destroyed window, and stale properties after it ends."""
    process, live = spawn(session.name, '--title', 'listed')
    processes.append(process)
    dead_process, dead = spawn(session.name, '--title', 'gone')
    xharness.stop(dead_process)
    check('the killed window is gone', True, wait_for(lambda: not session.exists(dead)))
    wm = xharness.StandInWM(session, [live, dead])
    check('stand-in counts as a window manager', wm.check.id, session.window_manager())
    check('client list as xprop reads it',
          f'_NET_CLIENT_LIST_STACKING(WINDOW): window id # {hex(live)}, {hex(dead)}',
          session.xprop(session.root, '_NET_CLIENT_LIST_STACKING').strip())
    wm.end()
    check('ended stand-in: no window manager', None, session.window_manager())
    check('ended stand-in: stale check property', [wm.check.id],
          session.numbers(session.root, '_NET_SUPPORTING_WM_CHECK'))
    check('ended stand-in: stale client list', [live, dead],
          session.numbers(session.root, '_NET_CLIENT_LIST'))
    wm.remove()
    check('removed stand-in: no client list', None, session.numbers(session.root, '_NET_CLIENT_LIST'))


def check_openbox(session, processes):
    """openbox is detected, keeps a client's requested size with its outer
    corner where asked, and once killed leaves stale properties only."""
    openbox = xharness.start_openbox(session.name)
    try:
        check_window = session.window_manager()
        check('openbox detected', 'Openbox', check_window and session.text(check_window, '_NET_WM_NAME'))
        process, window = spawn(session.name, '--title', 'managed', '--geometry', '300x120+10+20')
        processes.append(process)
        extents = session.numbers(window, '_NET_FRAME_EXTENTS')
        check('frame extents set', 4, len(extents or []))
        left, _, top, _ = extents if extents and len(extents) == 4 else (0, 0, 0, 0)
        check('managed: size kept, outer corner as asked', (10 + left, 20 + top, 300, 120),
              session.rectangle(window))
        # The list may be written just after the client is shown.
        check('managed: client listed', True, wait_for(
            lambda: window in (session.numbers(session.root, '_NET_CLIENT_LIST') or [])))
        process, window = spawn(session.name, '--geometry', '300x120+10+20', '--increments', '6x13')
        processes.append(process)
        check('managed with increments: whole steps', (300, 117), session.rectangle(window)[2:])
    finally:
        openbox.kill()
        openbox.wait()
    check('killed openbox: check property stale', True,
          session.numbers(session.root, '_NET_SUPPORTING_WM_CHECK') == [check_window])
    check('killed openbox: no window manager', True,
          wait_for(lambda: session.window_manager() is None))


def check_rexx(display):
    rc, output, errors = xharness.run_rexx(
        REGINA, LIBRARY, display,
        "say removestringchars('a-b', '-', 1) value('KORVAN_MESSAGEBOX',, 'ENVIRONMENT')"
        " value('DISPLAY',, 'ENVIRONMENT')")
    check('REXX with the package', (0, f'ab none {display}\n', ''), (rc, output, errors))
    rc, output, _ = xharness.run_rexx(REGINA, LIBRARY, None,
                                      "say '[' || value('DISPLAY',, 'ENVIRONMENT') || ']'",
                                      {'KORVAN_MESSAGEBOX': 'x11'})
    check('REXX without DISPLAY', (0, '[]\n'), (rc, output))


def main():
    server, name = xharness.start_xvfb()
    processes = []
    log_path = xharness.scratch_file('input.log')
    try:
        session = xharness.Session(name)
        check('no window manager at first', None, session.window_manager())
        check_titles(session, processes)
        check_kinds(session, processes)
        check_input(session, log_path, processes)
        check_stand_in(session, processes)
        check_openbox(session, processes)
        check_rexx(name)
    finally:
        for process in processes:
            xharness.stop(process)
        xharness.stop(server)
    print('passed' if not failures else f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
