#!/usr/bin/python3
"""Played keys and mouse events from regina into the test window, without
a window manager and under openbox: the key syntax, the keyboard map's
levels (AltGr on a German layout, characters a US layout lacks), Caps
Lock, activation and focus given back, and the mouse event words.

usage: input_test.py TESTWIN REGINA LIBRARY"""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
import xharness  # noqa: E402
import windows_test as wt  # noqa: E402  (its modes, checks and waits)

KEYSYM_MODIFIERS = {'Shift_L': 'S', 'Control_L': 'C', 'ISO_Level3_Shift': 'G', 'Alt_L': 'A'}


def log_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def key_events(path):
    """Each key line as +KEYSYM or -KEYSYM, with /S when Shift was down."""
    events = []
    for line in log_lines(path):
        kind, *rest = line.split()
        if kind in ('KeyPress', 'KeyRelease'):
            shift = '/S' if int(rest[1]) & 1 else ''
            events.append(('+' if kind == 'KeyPress' else '-') + rest[2] + shift)
    return events


def typed(mode, window, log, text, label, expected_count):
    open(log, 'w').close()
    mode.rexx(f'call sendwindowtext {window}, {wt.quoted(text)}', label)
    wt.wait_for(lambda: len(key_events(log)) >= expected_count, 3)
    return key_events(log)


def check_key_syntax(mode):
    log = xharness.scratch_file(f'keys-{mode.with_wm}.log')
    _, window = mode.spawn('--title', f'{wt.TAG} Keys', '--log', log)
    mode.managed(window)
    cases = [
        ('{SHIFT}abc', ['+Shift_L', '+a/S', '-a/S', '-Shift_L/S', '+b', '-b', '+c', '-c']),
        ('{SHIFT}{SHIFT}x', ['+Shift_L', '-Shift_L/S', '+Shift_L', '+x/S', '-x/S', '-Shift_L/S']),
        ('{CONTROL}{SHIFT}{END}', ['+Control_L', '+Shift_L', '+End/S', '-End/S', '-Shift_L/S',
                                   '-Control_L']),
        ('{{}', ['+Shift_L', '+bracketleft/S', '-bracketleft/S', '-Shift_L/S']),
        ('{tab}{F1}{F10}', ['+Tab', '-Tab', '+F1', '-F1', '+F10', '-F10']),
        ('{ENTER}q', ['+q', '-q']),
        ('{q', ['+Shift_L', '+bracketleft/S', '-bracketleft/S', '-Shift_L/S', '+q', '-q']),
        ('w{ALT}', ['+w', '-w', '+Alt_L', '-Alt_L']),
        ('\u00e9\u20ac', ['+eacute', '-eacute', '+EuroSign', '-EuroSign']),
    ]
    for text, expected in cases:
        mode.check(f'typing {text!r}', expected, typed(mode, window, log, text, text, len(expected)))
    long_text = 'k' * 1500
    events = typed(mode, window, log, long_text, 'a long text', 3000)
    mode.check('a text over 1023 characters typed whole', 3000, len(events))


def check_german_layout(mode):
    log = xharness.scratch_file(f'de-{mode.with_wm}.log')
    _, window = mode.spawn('--title', f'{wt.TAG} German', '--log', log)
    mode.managed(window)
    env = xharness.display_environment(mode.display)
    subprocess.run(['setxkbmap', 'de'], env=env, check=True)
    try:
        expected = ['+ISO_Level3_Shift', '+at', '-at', '-ISO_Level3_Shift', '+Shift_L', '+2/S',
                    '-2/S', '-Shift_L/S']
        mode.check('@ and " on a German layout', expected,
                   typed(mode, window, log, '@"', 'german', len(expected)))
    finally:
        subprocess.run(['setxkbmap', 'us'], env=env, check=True)


def check_caps_lock(mode):
    log = xharness.scratch_file(f'caps-{mode.with_wm}.log')
    _, window = mode.spawn('--title', f'{wt.TAG} Caps', '--log', log)
    mode.managed(window)
    mode.session.xdotool('windowfocus', '--sync', window)
    open(log, 'w').close()
    mode.rexx('call setcapslockon; call setcapslockon; call sendwindowtext 0, "a"; '
              'call setcapslockoff; call setcapslockoff', 'caps lock')
    wt.wait_for(lambda: len(key_events(log)) >= 6, 3)
    presses = [e for e in key_events(log) if e.startswith('+Caps_Lock')]
    mode.check('Caps Lock set twice, cleared twice: one key each', 2, len(presses))


def pointer(mode):
    out = mode.session.run('xdotool', 'getmouselocation', '--shell')
    values = dict(line.split('=') for line in out.split())
    return int(values['X']), int(values['Y'])


def check_focus_and_pointer(mode):
    log_a = xharness.scratch_file(f'a-{mode.with_wm}.log')
    log_b = xharness.scratch_file(f'b-{mode.with_wm}.log')
    _, a = mode.spawn('--title', f'{wt.TAG} First', '--log', log_a, '--geometry', '200x100+20+20')
    _, b = mode.spawn('--title', f'{wt.TAG} Second', '--log', log_b, '--geometry', '200x100+400+300')
    mode.managed(a), mode.managed(b)
    mode.raise_window(a)
    if not mode.with_wm:
        mode.session.xdotool('windowfocus', '--sync', a)
    mode.session.xdotool('mousemove', '5', '5')
    open(log_a, 'w').close(), open(log_b, 'w').close()
    mode.rexx(f'call sendwindowtext {b}, "x"; call sendwindowtext 0, "y"', 'focus')
    wt.wait_for(lambda: len(key_events(log_a)) >= 2, 3)
    mode.check('keys to the target', ['+x', '-x'], key_events(log_b))
    mode.check('handle 0 types into the window active before', ['+y', '-y'], key_events(log_a))
    mode.check('the pointer put back', (5, 5), pointer(mode))
    focus = int(mode.session.run('xdotool', 'getwindowfocus').strip())
    mode.check('focus back on the previous window', a, focus)
    if mode.with_wm:
        mode.session.xdotool('windowminimize', '--sync', b)
        open(log_b, 'w').close()
        mode.rexx(f'call sendwindowtext {b}, "m"', 'minimised')
        wt.wait_for(lambda: len(key_events(log_b)) >= 2, 3)
        mode.check('a minimised target shown and typed into', ['+m', '-m'], key_events(log_b))


def buttons(path):
    return [' '.join(line.split()[:2]) + ' ' + ' '.join(line.split()[4:6])
            for line in log_lines(path) if line.startswith('Button')]


def check_mouse(mode):
    log = xharness.scratch_file(f'mouse-{mode.with_wm}.log')
    _, window = mode.spawn('--title', f'{wt.TAG} Mouse RIGHTDOWN RIGHTUP', '--log', log, '--geometry',
                           '300x200+100+100')
    mode.managed(window)
    mode.raise_window(window)
    x, y = mode.session.rectangle(window)[:2]
    left, _, top, _ = mode.frame_extents(window)
    open(log, 'w').close()
    lines = mode.rexx(f"""call sendmouseevent 'ABSOLUTE MOVE ', {x + 20}, {y + 30}
        call sendmouseevent 'LDBLCLICK'
        call sendmouseevent 'move', 10, -5
        call sendmouseevent 'LEFTUP LEFTDOWN'
        call sendmouseevent 'RELWINDOW MOVE {wt.TAG} Mouse', 7, 9
        say sendmouseevent('RELWINDOW MOVE {wt.TAG} MOUSE RIGHTDOWN RIGHTUP', {left + 15}, {top + 15})
        say sendmouseevent('nothing known')""", 'mouse')
    mode.check('answers', ['0', '0'], lines)
    wt.wait_for(lambda: len(buttons(log)) >= 8, 3)
    first, second = f'{x + 20} {y + 30}', f'{x + 30} {y + 25}'
    rel = f'{x + 15} {y + 15}'
    mode.check('double click, fixed order, RELWINDOW title words', [
        f'ButtonPress 1 {first}', f'ButtonRelease 1 {first}', f'ButtonPress 1 {first}',
        f'ButtonRelease 1 {first}', f'ButtonPress 1 {second}', f'ButtonRelease 1 {second}',
        f'ButtonPress 3 {rel}', f'ButtonRelease 3 {rel}'], buttons(log))
    mode.check('RELWINDOW move to the window corner plus offsets', (x + 15, y + 15), pointer(mode))


def check_bad_input_and_kill(mode):
    log = xharness.scratch_file(f'bad-{mode.with_wm}.log')
    _, window = mode.spawn('--title', f'{wt.TAG} Bad', '--log', log)
    mode.managed(window)
    mode.session.xdotool('windowfocus', '--sync', window)
    open(log, 'w').close()
    lines = mode.rexx("say sendwindowtext(7, 'n') sendmouseevent('ABSOLUTE MOVE ', -50, 99999)"
                      " sendmouseevent('RELWINDOW MOVE no such window', 1, 1) setcoordwindow('no such')",
                      'bad input')
    mode.check('bad handles and positions: the stated answers', ['0 0 0 1'], lines)
    wt.wait_for(lambda: len(key_events(log)) >= 2, 3)
    mode.check('a handle that is not a window: keys to the focus window', ['+n', '-n'],
               key_events(log))
    # Killed while typing: no key stays down.
    process = xharness.start_rexx(wt.REGINA, wt.LIBRARY, mode.display,
                                  "do forever; call sendwindowtext 0, '{SHIFT}a{CONTROL}b'; end")
    wt.wait_for(lambda: len(key_events(log)) > 200, 5)
    process.kill()
    process.communicate()
    mode.session.display.sync()
    mode.check('killed while typing: no key held down', [0] * 32,
               list(mode.session.display.query_keymap()))


def cursor_image(mode):
    from Xlib.ext import xfixes  # noqa: F401  (registers the extension's requests)
    display = mode.session.display
    display.xfixes_query_version()  # XFixes answers only clients that asked first
    image = display.xfixes_get_cursor_image(mode.session.root)
    return image.width, image.height, list(image.cursor_image)


def check_set_cursor(mode):
    _, window = mode.spawn('--title', f'{wt.TAG} Cursor', '--child', 'inner',
                           '--geometry', '300x200+100+100')
    mode.managed(window)
    mode.raise_window(window)
    x, y = mode.session.rectangle(window)[:2]
    mode.session.xdotool('mousemove', x + 30, y + 10)  # over the child
    before = cursor_image(mode)
    flag = xharness.scratch_file(f'cursor-{mode.with_wm}')

    def wait_flag(n):
        return f"do while stream({wt.quoted(flag + str(n))}, 'c', 'query exists') = ''; call pause 20; end\n"
    # The keepers live in the process that started them.
    process = xharness.start_rexx(wt.REGINA, wt.LIBRARY, mode.display,
                                  "call sendmouseevent 'SETCURSOR WAIT'\n" + wait_flag(1) +
                                  "call sendmouseevent 'SETCURSOR WAIT '\n"
                                  "call sendmouseevent 'SETCURSOR'\n" + wait_flag(2) +
                                  "call sendmouseevent 'SETCURSOR DEFAULT'\n" + wait_flag(3))
    wt.wait_for(lambda: cursor_image(mode) != before, 5)
    waiting = cursor_image(mode)
    mode.check('SETCURSOR WAIT shows another cursor over the child', True, waiting != before)
    open(flag + '1', 'w').close()
    time.sleep(0.5)
    mode.check('names not in the list change nothing', waiting, cursor_image(mode))
    open(flag + '2', 'w').close()
    wt.wait_for(lambda: cursor_image(mode) == before, 3)
    mode.check('SETCURSOR DEFAULT gives the cursor back', before, cursor_image(mode))
    open(flag + '3', 'w').close()
    mode.check('the keeper\'s program ends cleanly', ('', ''), process.communicate(timeout=20))


def main():
    modes = [wt.Mode(False), wt.Mode(True)]
    try:
        for mode in modes:
            for case in (check_key_syntax, check_german_layout, check_caps_lock,
                         check_focus_and_pointer, check_mouse, check_set_cursor,
                         check_bad_input_and_kill):
                case(mode)
                mode.clear()
    finally:
        for mode in modes:
            mode.close()
    if wt.failures:
        sys.exit(f'{len(wt.failures)} checks failed')
    print('all checks passed')


if __name__ == '__main__':
    main()
