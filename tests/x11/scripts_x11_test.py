#!/usr/bin/python3
"""Scripts and tones on a real X server: the REXX console is an xterm
titled REXX (iconic for the minimised form, under a window manager) that
its PID ends; a beep lasts its duration and leaves the user's bell
settings as they were.

usage: scripts_x11_test.py REGINA LIBRARY"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import display as xdisplay

REGINA, LIBRARY = sys.argv[1], sys.argv[2]
failures = []
INSTANCE = f'x11scripts-{os.getpid()}'


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {label}: expected {expected!r}, got {actual!r}')


def start_xvfb():
    """A fresh server on a free display; its process and display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b''
    deadline = time.monotonic() + 20
    while not number.endswith(b'\n') and time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.5)[0]:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        sys.exit('Xvfb did not start')
    return server, ':' + number.decode().strip()


def environment(directory, display, **settings):
    env = dict(os.environ, LD_LIBRARY_PATH=directory, DISPLAY=display, KORVAN_MESSAGEBOX='none',
               KORVAN_INSTANCE=INSTANCE)
    env.update(settings)
    return env


def run_program(directory, env, lines, name='main.rex'):
    """What the program printed, split in words. Its output goes to a file:
    the consoles it starts hold on to their standard output."""
    path = os.path.join(directory, name)
    with open(path, 'w') as f:
        f.write("call rxfuncadd 'korvan', 'korvan', 'korvan'\ncall korvan\n")
        f.write(''.join(line + '\n' for line in lines))
    with open(path + '.out', 'w') as out:
        subprocess.run([REGINA, path], env=env, cwd=directory, stdout=out, timeout=60)
    with open(path + '.out') as out:
        return out.read().split()


def windows_titled(env, title, limit=10):
    """The ids of the windows named exactly `title`, waited for."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = subprocess.run(['xdotool', 'search', '--name', f'^{title}$'], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return found
        time.sleep(0.1)
    return []


def window_property(env, window, name, limit=5):
    """The property as xprop shows it, waited for: the window manager and
    the client set theirs a little after the window has its name."""
    deadline = time.monotonic() + limit
    while True:
        shown = subprocess.run(['xprop', '-id', window, name], env=env, capture_output=True,
                               text=True).stdout.strip()
        if 'not found' not in shown or time.monotonic() > deadline:
            return shown
        time.sleep(0.1)


def wait_gone(env, title, limit=10):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = subprocess.run(['xdotool', 'search', '--name', f'^{title}$'], env=env,
                               capture_output=True, text=True).stdout.split()
        if not found:
            return True
        time.sleep(0.1)
    return False


def run_console(directory, env, function, iconic):
    """One console, found by its title, checked, then ended by its PID."""
    with open(os.path.join(directory, 'con.rex'), 'w') as f:
        f.write("call lineout 'con.out', 'ran' arg(1); call lineout 'con.out'\n"
                "do forever; nop; end\n")
    check(f'{function} answers', ['0'], run_program(directory, env, [
        f"say {function}('con.rex', 'x y')"]))
    found = windows_titled(env, 'REXX')
    check(f'{function}: one window titled REXX', 1, len(found))
    if not found:
        return
    state = window_property(env, found[0], 'WM_STATE')
    check(f'{function}: iconic', iconic, 'Iconic' in state)
    pid_line = window_property(env, found[0], '_NET_WM_PID')
    pid = int(pid_line.split('=')[-1]) if '=' in pid_line else 0
    check(f'{function}: the window names its process', True, pid > 0)
    deadline = time.monotonic() + 10
    while not os.path.exists(os.path.join(directory, 'con.out')) and time.monotonic() < deadline:
        time.sleep(0.1)
    with open(os.path.join(directory, 'con.out')) as f:
        check(f'{function}: the script ran with its argument', 'ran x y\n', f.read())
    os.remove(os.path.join(directory, 'con.out'))
    if pid > 0:
        os.kill(pid, signal.SIGTERM)
    check(f'{function}: ended by its PID', True, wait_gone(env, 'REXX'))


def bell_settings(display):
    control = display.get_keyboard_control()
    return control.bell_percent, control.bell_pitch, control.bell_duration


def run_beep(directory, env, name):
    user = xdisplay.Display(name)
    user.change_keyboard_control(bell_percent=40, bell_pitch=123, bell_duration=77)
    user.sync()
    xset_before = subprocess.run(['xset', 'q'], env=env, capture_output=True, text=True).stdout
    start = time.monotonic()
    answer = run_program(directory, env, ["say beep(880, 400)"])
    elapsed = time.monotonic() - start
    check('beep answers', ['0'], answer)
    check('beep lasts its duration', True, elapsed >= 0.39)
    check('the user\'s bell settings stay', (40, 123, 77), bell_settings(user))
    xset_after = subprocess.run(['xset', 'q'], env=env, capture_output=True, text=True).stdout
    check('xset q unchanged', xset_before, xset_after)
    user.close()


def run_dialog(directory, env):
    """A dialog's file and argument list stay while its window is shown and
    go once it has closed."""
    here = os.path.dirname(os.path.abspath(__file__))
    macros = os.path.join(here, '..', 'rexx', 'dialog') + ':' + os.path.join(here, '..', 'rexx', 'lib')
    env = dict(env, REGINA_MACROS=macros, DIALOG_RECORD=os.path.join(directory, 'record'))
    with open(os.path.join(directory, 'dlg.rex'), 'w') as f:
        f.write('DlgBox=ZoltDlgFrame("Watched Dialog", 10, 10)\n')
    path = os.path.join(directory, 'watch.rex')
    with open(path, 'w') as f:
        f.write("call rxfuncadd 'korvan', 'korvan', 'korvan'\ncall korvan\n"
                "t = runtempzoltscript('dlg.rex', '" + directory + "', 'WATCHED', '-ARGLIST-', 'a')\n"
                "say t\n"
                "do 300 while existfile(t) <> ''; call pause 50; end\n"
                "say 'file' (existfile(t) = '') 'list' sizeofstemlist('WATCHED')\n")
    with open(path + '.out', 'w') as out:
        program = subprocess.Popen([REGINA, path], env=env, cwd=directory, stdout=out)
        found = windows_titled(env, 'Watched Dialog')
        check('the dialog window shows', 1, len(found))
        temp = os.path.join(directory, 'WATCHED')
        time.sleep(1)
        check('the file stays while the window is shown', True, os.path.exists(temp))
        for window in found:
            subprocess.run(['xdotool', 'windowkill', window], env=env)
        program.wait(timeout=30)
    with open(path + '.out') as out:
        check('file and list gone after the window closed', [temp, 'file', '1', 'list', '0'],
              out.read().split())


def main():
    directory = tempfile.mkdtemp(prefix='korvan-x11-')
    server = manager = None
    try:
        shutil.copy(LIBRARY, os.path.join(directory, 'libkorvan.so'))
        server, name = start_xvfb()
        xterm = shutil.which('xterm')
        env = environment(directory, name, KORVAN_CONSOLE=xterm)
        run_beep(directory, env, name)
        manager = subprocess.Popen(['openbox'], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(1)
        run_console(directory, env, 'runrexxscriptwindow', False)
        run_console(directory, env, 'runrexxscriptmin', True)
        run_dialog(directory, env)
    finally:
        for process in (manager, server):
            if process:
                process.kill()
                process.wait()
        shutil.rmtree(directory, ignore_errors=True)
        for name in os.listdir('/dev/shm'):
            if f'-{INSTANCE}-' in name:
                os.remove(os.path.join('/dev/shm', name))
    print('passed' if not failures else f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
