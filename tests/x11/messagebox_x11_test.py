#!/usr/bin/python3
"""Message boxes as dialogs in a real X server: a REXX program shows them,
this script finds each by its title, checks its text and buttons, answers
it by key or click, and checks the answers the program got.

usage: messagebox_x11_test.py REGINA LIBRARY"""
import sys
import time

sys.dont_write_bytecode = True
import xharness  # noqa: E402
from Xlib import X  # noqa: E402

REGINA, LIBRARY = sys.argv[1], sys.argv[2]
BANNER = 'KORVAN Version 6.05 - REXX functions for Linux'
failures = []


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {label}: expected {expected!r}, got {actual!r}')


class Session(xharness.Session):
    """The harness's connection, with what it takes to find a dialog."""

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


def start_program(server_name, lines):
    # Boxes are shown: the default, not the tests' "none".
    return xharness.start_rexx(REGINA, LIBRARY, server_name, ''.join(line + '\n' for line in lines),
                               {'KORVAN_MESSAGEBOX': ''})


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


def run_boxes(session):
    program = start_program(session.name, ['say ' + case[1] for case in CASES])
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


def run_lost_display():
    """A server that goes away while a box is shown: the program carries on
    with the answer nobody gave."""
    server, name = xharness.start_xvfb()
    try:
        session = Session(name)
        program = start_program(name, [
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
    server, name = xharness.start_xvfb()
    try:
        run_boxes(Session(name))
        run_lost_display()
    finally:
        xharness.stop(server)
    print('passed' if not failures else f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
