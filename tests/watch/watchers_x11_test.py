#!/usr/bin/python3
"""Window watchers on a private Xvfb, without and with openbox: the four
state words, a child prefix choosing the window, whenwinchildsettitle, and
DESTROYED setting nothing. Each script writes its tag once.

usage: watchers_x11_test.py TESTWIN REGINA LIBRARY"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'x11'))
import xharness  # noqa: E402

TESTWIN, REGINA, LIBRARY = sys.argv[1:4]
failures = []


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {label}: expected {expected!r}, got {actual!r}', flush=True)


def wait_for(predicate, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def lines(path):
    try:
        with open(path) as f:
            return f.read().split()
    except OSError:
        return []


def run_session(display, label):
    work = xharness.scratch_file(f'watch-{label}')
    os.makedirs(work, exist_ok=True)
    out, quit_file = os.path.join(work, 'out'), os.path.join(work, 'quit')
    with open(os.path.join(work, 'w.rex'), 'w') as f:
        f.write("parse arg out, tag; call lineout out, tag; call lineout out\n")
    session = xharness.Session(display)
    spawn = lambda *args: xharness.spawn_testwin(TESTWIN, display, *args)  # noqa: E731
    shown_i = spawn('--title', f'Watched-I {label}')
    shown_c = spawn('--title', f'Watched-C {label}')
    shown_d = spawn('--title', f'Watched-D {label}')
    other_p = spawn('--title', f'Watched-P {label}', '--child', 'Other')
    chosen_p = spawn('--title', f'Watched-P {label}', '--child', 'Button ok')
    run = f"w'/w.rex', w'/out'"
    program = xharness.start_rexx(REGINA, LIBRARY, display, '\n'.join([
        f"w = '{work}'",
        f"call whenwinchildrunscript 'watched-v {label}', '', 'VISIBLE', {run}, 'V'",
        f"call whenwinchildrunscript 'WATCHED-I {label}', '', 'INVISIBLE', {run}, 'I'",
        f"call whenwinchildrunscript 'Watched-C {label}', '', 'CREATED', {run}, 'C'",
        f"call whenwinchildrunscript 'Watched-D {label}', '', 'DESTROYED', {run}, 'D'",
        f"call whenwinchildrunscript 'Watched-V {label}', '', 'SOMEDAY', {run}, 'S'",
        f"call whenwinchildsettitle 'Watched-D {label}', '', 'DESTROYED', 'Never'",
        f"call whenwinchildsettitle 'watched-p {label}', 'button', 'VISIBLE', 'Retitled {label}'",
        "say 'armed'",
        "do while stream(w'/quit', 'c', 'query exists') = ''; call pause 20; end"]))
    xharness.read_line(program.stdout.fileno(), 20)
    time.sleep(0.6)
    check(f'{label}: CREATED waits for a new window', [], [t for t in lines(out) if t == 'C'])
    shown_v = spawn('--title', f'Watched-V {label}')
    session.xdotool('windowunmap', shown_i[1])
    xharness.stop(shown_c[0])
    time.sleep(0.6)
    again_c = spawn('--title', f'Watched-C {label}')
    xharness.stop(shown_d[0])
    wait_for(lambda: len(lines(out)) >= 5, 10)
    time.sleep(0.5)
    check(f'{label}: each watcher ran once', ['C', 'D', 'I', 'S', 'V'], sorted(lines(out)))
    check(f'{label}: the child prefix chose the window', f'Retitled {label}',
          session.text(chosen_p[1], '_NET_WM_NAME'))
    check(f'{label}: the other window kept its title', f'Watched-P {label}',
          session.text(other_p[1], '_NET_WM_NAME'))
    with open(quit_file, 'w'):
        pass
    program.wait(20)
    for process, _ in (shown_i, other_p, chosen_p, shown_v, again_c):
        xharness.stop(process)
    session.close_connection()


def await_openbox_ready(display):
    """openbox names its check window before it has finished starting, and
    a window mapped meanwhile may never be managed: probe until one is."""
    for _ in range(10):
        try:
            probe, _ = xharness.spawn_testwin(TESTWIN, display, '--title', 'probe', limit=1)
        except xharness.HarnessError:
            continue
        xharness.stop(probe)
        return
    raise xharness.HarnessError('openbox manages no window')


def main():
    for label in ('bare', 'openbox'):
        server, display = xharness.start_xvfb()
        wm = None
        try:
            if label == 'openbox':
                wm = xharness.start_openbox(display)
                await_openbox_ready(display)
            run_session(display, label)
        finally:
            xharness.stop(wm)
            xharness.stop(server)
    print(f'{len(failures)} failure(s)')
    sys.exit(1 if failures else 0)


main()
