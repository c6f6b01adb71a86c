#!/usr/bin/python3
"""Message boxes without a display: a prompt on the controlling terminal
(through a pseudo-terminal), and with no terminal, or one the program is in
the background of, the text on standard error and the cautious answer
without waiting.

usage: messagebox_tty_test.py REGINA LIBRARY"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

REGINA, LIBRARY = sys.argv[1], sys.argv[2]
failures = []


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {label}: expected {expected!r}, got {actual!r}')


def write_program(directory, name, lines):
    path = os.path.join(directory, name)
    with open(path, 'w') as f:
        f.write("call rxfuncadd 'korvan', 'korvan', 'korvan'\ncall korvan\n")
        f.write(''.join(line + '\n' for line in lines))
    return path


def environment(directory, **settings):
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'KORVAN_MESSAGEBOX')}
    env.update(LD_LIBRARY_PATH=directory, **settings)
    return env


class Terminal:
    """A program run on a new pseudo-terminal as its controlling terminal,
    in the terminal's foreground unless `background`."""

    def __init__(self, program, env, background=False):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if background:
                child = os.fork()
                if child:
                    os._exit(os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
                os.setpgid(0, 0)
            os.execve(REGINA, [REGINA, program], env)
        self.seen = b''
        self.checked = 0

    def read_until(self, text, limit=10):
        """Reads until `text` comes after what was read before; False when it
        does not come in time or the program ends."""
        deadline = time.monotonic() + limit
        while self.seen.find(text, self.checked) < 0:
            if not self.read_some(deadline):
                return False
        self.checked = self.seen.find(text, self.checked) + len(text)
        return True

    def read_some(self, deadline):
        if time.monotonic() > deadline or not select.select([self.fd], [], [], 0.2)[0]:
            return time.monotonic() <= deadline
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:  # the program ended and the terminal closed
            return False
        self.seen += chunk
        return bool(chunk)

    def answer(self, prompt, reply):
        check(f'prompt {prompt!r}', True, self.read_until(prompt))
        os.write(self.fd, reply)

    def finish(self):
        deadline = time.monotonic() + 10
        while self.read_some(deadline):
            pass
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        return self.seen.decode(errors='replace').replace('\r\n', '\n')


def terminal_prompts(directory):
    program = write_program(directory, 'terminal.rex', [
        "say 'A' displaymessage('Ask' || '1b'x || '[31m', 'Save?' || '0a'x || 'Bell' || '07'x, 'YESNOCANCEL')",
        "say 'B' displaymessage('Two', 'x', 'YESNO')",
        "say 'C' displaymessage('Three', 'x', 'yesnocancel')",
        "say 'D' displaymessage('Four', 'x', 'yesno')",
        "say 'E' playwave(1, 2, 3, 4, 5)",
        "call value 'KORVAN_MESSAGEBOX', 'none', 'ENVIRONMENT'",
        "say 'F' displaymessage('Five', 'x', 'YESNO')",
    ])
    # A display that cannot be opened leaves the terminal.
    terminal = Terminal(program, environment(directory, DISPLAY=':424242'))
    yes_no_cancel, yes_no = b'(Y)es, (N)o, (C)ancel [Yes]: ', b'(Y)es, (N)o [Yes]: '
    terminal.answer(yes_no_cancel, b'c\n')
    terminal.answer(yes_no, b'maybe\n')
    terminal.answer(yes_no, b'No\n')
    terminal.answer(yes_no_cancel, b'\n')
    terminal.answer(yes_no, b'\x04')  # end of input: nobody answers
    terminal.answer(b'(O)K [OK]: ', b'\n')
    shown = terminal.finish()
    answers = [line for line in shown.split('\n') if line[:2] in ('A ', 'B ', 'C ', 'D ', 'E ', 'F ')]
    check('answers at the terminal',
          ['A CANCEL', 'B NO', 'C YES', 'D NO', 'E 1', 'F NO'], answers)
    check('caption and text shown escaped', True,
          '[Ask\\x1b[31m]\nSave?\nBell\\x07\n' in shown and '\x1b' not in shown)
    check('banner and message of an unavailable function', True,
          '[KORVAN Version 6.05 - REXX functions for Linux]\nFunction playwave not available\n' in shown)
    check('KORVAN_MESSAGEBOX=none does not prompt', True, 'Five: x [No]' in shown)


def background_job(directory):
    program = write_program(directory, 'background.rex', [
        "say 'G' displaymessage('Back', 'ground', 'YESNOCANCEL')"])
    shown = Terminal(program, environment(directory), background=True).finish()
    check('a background job does not prompt', True,
          'G CANCEL' in shown and 'Back: ground [Cancel]' in shown and '(Y)es' not in shown)


def no_terminal(directory):
    program = write_program(directory, 'detached.rex', [
        "say displaymessage('Cap', 'Text', 'YESNOCANCEL')",
        "say displaymessage('Cap', 'Text', 'YESNO')",
        "say displaymessage('Cap', 'Text')",
        "say setwindowbottom()"])
    for form in ('', 'tty', 'x11'):
        run = subprocess.run([REGINA, program], env=environment(directory, KORVAN_MESSAGEBOX=form),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             start_new_session=True, timeout=20)
        check(f'answers without display and terminal (KORVAN_MESSAGEBOX={form!r})',
              ['CANCEL', 'NO', 'OK', '1'], run.stdout.split())
        check(f'messages on standard error (KORVAN_MESSAGEBOX={form!r})',
              'Cap: Text [Cancel]\nCap: Text [No]\nCap: Text [OK]\n'
              'KORVAN Version 6.05 - REXX functions for Linux: '
              'Function setwindowbottom not available [OK]\n', run.stderr)


def main():
    directory = tempfile.mkdtemp(prefix='korvan-tty-')
    try:
        shutil.copy(LIBRARY, os.path.join(directory, 'libkorvan.so'))
        terminal_prompts(directory)
        background_job(directory)
        no_terminal(directory)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    print('passed' if not failures else f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
