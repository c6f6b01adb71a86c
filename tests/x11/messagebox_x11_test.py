#!/usr/bin/python3
"""Message boxes as dialogs in a real X server: a REXX program shows them,
this script finds each by its title, checks its text and buttons, answers
it by key or click, and checks the answers the program got.

usage: messagebox_x11_test.py REGINA LIBRARY"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, Xatom, display as xdisplay, protocol

REGINA, LIBRARY = sys.argv[1], sys.argv[2]
BANNER = 'KORVAN Version 6.05 - REXX functions for Linux'
failures = []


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


class Session:
    """A connection of this script to the server, to look at the dialogs."""

    def __init__(self, name):
        self.name = name
        self.display = xdisplay.Display(name)
        self.root = self.display.screen().root
        self.utf8 = self.display.intern_atom('UTF8_STRING')

    def text(self, window, property_name):
        prop = window.get_full_property(self.display.intern_atom(property_name), X.AnyPropertyType)
        return prop.value.decode() if prop else None

    def find_dialog(self, title, limit=10):
        """The top-level window of that title once it is shown and has the
        keyboard focus, so that keys typed next reach it."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for window in self.root.query_tree().children:
                try:
                    if (self.text(window, '_NET_WM_NAME') == title and
                            window.get_attributes().map_state == X.IsViewable and
                            self.display.get_input_focus().focus == window):
                        return window
                except Exception:  # a window that went away meanwhile
                    pass
            time.sleep(0.02)
        return None

    def buttons(self, dialog):
        return [(child.get_wm_name(), child) for child in dialog.query_tree().children]

    def xdotool(self, *arguments):
        subprocess.run(['xdotool', *arguments], env=dict(os.environ, DISPLAY=self.name),
                       check=True, timeout=20)

    def close(self, dialog):
        """Asks the dialog to close, as a window manager's close button does."""
        delete = self.display.intern_atom('WM_DELETE_WINDOW')
        event = protocol.event.ClientMessage(
            window=dialog, client_type=self.display.intern_atom('WM_PROTOCOLS'),
            data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        dialog.send_event(event)
        self.display.flush()


def start_program(directory, server_name, lines):
    program = os.path.join(directory, 'boxes.rex')
    with open(program, 'w') as f:
        f.write("call rxfuncadd 'korvan', 'korvan', 'korvan'\ncall korvan\n")
        f.write(''.join(line + '\n' for line in lines))
    environment = dict(os.environ, DISPLAY=server_name, LD_LIBRARY_PATH=directory,
                       KORVAN_MESSAGEBOX='')
    return subprocess.Popen([REGINA, program], cwd=directory, env=environment,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def press(*keys):
    return lambda session, dialog: session.xdotool('key', *keys)


def click(label):
    def action(session, dialog):
        window = dict(session.buttons(dialog))[label]
        session.xdotool('mousemove', '--window', str(window.id), '10', '10', 'click', '1')
    return action


LONG = 'word ' * 400
# (title, REXX expression, text shown, buttons, action, answer printed)
CASES = [
    ('box enter', "displaymessage('box enter', 'Save the file?' || '0a'x || 'It has changed.', 'YESNOCANCEL')",
     'Save the file?\nIt has changed.', ['Yes', 'No', 'Cancel'], press('Return'), 'YES'),
    ('box escape', "displaymessage('box escape', 'e', 'YESNOCANCEL')",
     'e', ['Yes', 'No', 'Cancel'], press('Escape'), 'CANCEL'),
    ('box tab', "displaymessage('box tab', 't', 'yesnocancel')",
     't', ['Yes', 'No', 'Cancel'], press('Tab', 'Return'), 'NO'),
    ('box shift tab', "displaymessage('box shift tab', 't', 'YesNoCancel')",
     't', ['Yes', 'No', 'Cancel'], press('shift+Tab', 'Return'), 'CANCEL'),
    ('box click no', "displaymessage('box click no', 'n', 'yesno')",
     'n', ['Yes', 'No'], click('No'), 'NO'),
    ('box click yes', "displaymessage('box click yes', 'y', 'YESNOCANCEL')",
     'y', ['Yes', 'No', 'Cancel'], click('Yes'), 'YES'),
    ('box escape yesno', "displaymessage('box escape yesno', 'e', 'YESNO')",
     'e', ['Yes', 'No'], press('Escape'), 'NO'),
    ('box okcancel', "displaymessage('box okcancel', 'o', 'OKCANCEL')",
     'o', ['OK'], click('OK'), 'OK'),
    ('box closed', "displaymessage('box closed', 'c', 'YESNOCANCEL')",
     'c', ['Yes', 'No', 'Cancel'], lambda session, dialog: session.close(dialog), 'CANCEL'),
    ('box long', f"displaymessage('box long', copies('word ', 400))",
     LONG, ['OK'], press('Return'), 'OK'),
    (BANNER, 'playwave(1, 2, 3, 4, 5)',
     'Function playwave not available', ['OK'], press('Return'), '1'),
    (BANNER, 'setwindowtopmost()',
     'Function setwindowtopmost not available', ['OK'], click('OK'), '1'),
]


def run_boxes(session, directory):
    program = start_program(directory, session.name, ['say ' + case[1] for case in CASES])
    try:
        for title, _, text, buttons, action, _ in CASES:
            dialog = session.find_dialog(title)
            if dialog is None:
                check(f'dialog "{title}" shown', True, False)
                break
            check(f'text of "{title}"', text, session.text(dialog, '_KORVAN_MESSAGE'))
            check(f'WM_NAME of "{title}"', title, dialog.get_wm_name())
            check(f'buttons of "{title}"', buttons, [label for label, _ in session.buttons(dialog)])
            if title == 'box long':
                # Wrapped into lines, the long text stays within the screen.
                geometry = dialog.get_geometry()
                check('long text wrapped', True,
                      geometry.width < 1024 and geometry.height > 5 * 13)
            action(session, dialog)
        output, errors = program.communicate(timeout=20)
    finally:
        program.kill()
    check('answers', [case[5] for case in CASES], output.split())
    check('nothing on standard error', '', errors)


def run_lost_display(directory):
    """A server that goes away while a box is shown: the program carries on
    with the answer nobody gave."""
    server, name = start_xvfb()
    try:
        session = Session(name)
        program = start_program(directory, name, [
            "say displaymessage('box lost', 'l', 'YESNOCANCEL')", "say 'alive'"])
        dialog = session.find_dialog('box lost')
        check('dialog "box lost" shown', True, dialog is not None)
    finally:
        server.kill()
        server.wait()
    try:
        output, _ = program.communicate(timeout=20)
    finally:
        program.kill()
    check('answer of a box whose display went away', ['CANCEL', 'alive'], output.split())
    check('exit code after the display went away', 0, program.returncode)


def main():
    directory = tempfile.mkdtemp(prefix='korvan-x11-')
    server = None
    try:
        shutil.copy(LIBRARY, os.path.join(directory, 'libkorvan.so'))
        server, name = start_xvfb()
        run_boxes(Session(name), directory)
        run_lost_display(directory)
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(directory, ignore_errors=True)
    print('passed' if not failures else f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
