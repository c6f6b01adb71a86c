#!/usr/bin/python3
"""Times typing 1000 characters (letters, digits, shifted punctuation,
blanks) into the test window with sendwindowtext and with xdotool type
--delay 0, without a window manager and under openbox: handle 0 (the focus
window) against `xdotool type`, and the window's handle against `xdotool
windowactivate --sync` (windowfocus --sync without a window manager)
followed by `type`. Each run is timed from the start of its process until
the window's log holds every key; ours and xdotool run alternately, and
both windows' key sequences are checked to be the same. Prints medians
and ratios (below 1 means the package is faster).

usage: typing.py BUILD_DIR RUNS"""
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'x11'))
sys.dont_write_bytecode = True
import xharness  # noqa: E402

BUILD, RUNS = sys.argv[1], int(sys.argv[2])
TESTWIN = os.path.join(BUILD, 'tests', 'korvan_testwin')
LIBRARY = os.path.join(BUILD, 'libkorvan.so')
CHARSET = ('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'
           '!@#$%^&*()_+{}|:<>?~"     ')
TEXT = ''.join(random.Random(7).choice(CHARSET) for _ in range(1000))


def key_presses(path):
    """Presses of keys other than modifiers, with Shift's state."""
    out = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 4 or not line.endswith('\n'):
                continue  # not written whole yet
            kind, _, state, keysym = parts[:4]
            if kind == 'KeyPress' and not keysym.startswith(('Shift', 'Control', 'ISO_Level3')):
                out.append((keysym, int(state) & 1))
    return out


def timed(command, env, log, expected):
    open(log, 'w').close()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    while len(key_presses(log)) < expected:
        if time.monotonic() - start > 20:
            raise SystemExit(f'{command[0]} did not deliver every key: {len(key_presses(log))}')
        time.sleep(0.001)
    elapsed = time.monotonic() - start
    process.wait()
    return elapsed, key_presses(log)


def rexx_command(program, folder):
    path = os.path.join(folder, 'type.rex')
    with open(path, 'w') as f:
        f.write(xharness.REXX_PROLOGUE + program + '\n')
    return ['regina', path]


def spawn_managed(display, log):
    """A window mapped while openbox is still starting may never be managed:
    try again until one is."""
    for _ in range(10):
        try:
            return xharness.spawn_testwin(TESTWIN, display, '--title', 'typing', '--log', log,
                                          limit=2)
        except xharness.HarnessError:
            continue
    raise SystemExit('no test window could be shown')


def run_mode(with_wm):
    server, display = xharness.start_xvfb()
    openbox = xharness.start_openbox(display) if with_wm else None
    log = xharness.scratch_file('typing.log')
    window_process, window = spawn_managed(display, log)
    folder = os.path.dirname(log)
    env = xharness.display_environment(display, {
        'LD_LIBRARY_PATH': os.path.dirname(LIBRARY), 'KORVAN_INSTANCE': f'bench-{os.getpid()}',
        'KORVAN_MESSAGEBOX': 'none'})
    subprocess.run(['xdotool', 'windowfocus', '--sync', str(window)], env=env, check=True)
    time.sleep(0.5)
    escaped = TEXT.replace('{', '\0').replace('}', '{}}').replace('\0', '{{}').replace("'", "''")
    ours_zero = rexx_command(f"call sendwindowtext 0, '{escaped}'", folder)
    ours_handle = rexx_command(f"call sendwindowtext {window}, '{escaped}'", folder)
    activate = 'windowactivate' if with_wm else 'windowfocus'
    peer_zero = ['xdotool', 'type', '--delay', '0', TEXT]
    peer_handle = ['xdotool', activate, '--sync', str(window), 'type', '--delay', '0', TEXT]
    expected = len(TEXT)
    results = {}
    for label, ours, peer in (('handle 0', ours_zero, peer_zero),
                              ('window handle', ours_handle, peer_handle)):
        times_ours, times_peer = [], []
        for _ in range(RUNS):
            t, seq_ours = timed(ours, env, log, expected)
            times_ours.append(t)
            t, seq_peer = timed(peer, env, log, expected)
            times_peer.append(t)
            if seq_ours != seq_peer:
                raise SystemExit(f'{label}: the windows received different keys')
        results[label] = (statistics.median(times_ours), statistics.median(times_peer))
    xharness.stop(window_process)
    xharness.stop(openbox)
    xharness.stop(server)
    return results


def main():
    for with_wm in (False, True):
        name = 'openbox' if with_wm else 'no window manager'
        for label, (ours, peer) in run_mode(with_wm).items():
            print(f'{name}, {label}: sendwindowtext {ours * 1000:.0f} ms, xdotool {peer * 1000:.0f} ms,'
                  f' ratio {ours / peer:.2f}')


if __name__ == '__main__':
    main()
