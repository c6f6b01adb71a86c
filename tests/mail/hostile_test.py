#!/usr/bin/python3
"""sendemail against scripted servers that misbehave: a refused greeting,
silence after the content (the timeout question, answered by nobody and at
a terminal), a close in the middle of the content, bytes injected after
STARTTLS, endless lines, garbage, an early close. Each ends in "1" within
its timeout and the interpreter goes on; the password shows nowhere.

usage: hostile_test.py REGINA LIBRARY"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

REGINA, LIBRARY = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, '..', 'rexx', 'lib', 'smtp_server.py')
PASSWORD_FORMS = [b'Secret-pw1', b'AGFubgBTZWNyZXQtcHcx', b'U2VjcmV0LXB3MQ']
failures = []


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {label}: expected {expected!r}, got {actual!r}')


class Server:
    def __init__(self, directory, script, delay=None, tls=None):
        self.dir = os.path.join(directory, script)
        os.makedirs(self.dir)
        env = dict(os.environ)
        if delay is not None:
            env['SCRIPT_DELAY'] = str(delay)
        extra = ['--starttls', tls + '/server.pem', tls + '/server.key'] if tls else []
        self.process = subprocess.Popen(['/usr/bin/python3', SERVER, self.dir, '--script', script] + extra,
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ready = os.path.join(self.dir, 'ready')
        deadline = time.monotonic() + 20
        while not os.path.exists(ready) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.port = int(open(ready).read().split()[0])

    def commands(self):
        path = os.path.join(self.dir, 'commands')
        return open(path).read().split() if os.path.exists(path) else []

    def stop(self):
        self.process.kill()
        self.process.wait()


def program(directory, name, server_port, options, attachment=''):
    path = os.path.join(directory, name + '.rex')
    with open(path, 'w') as f:
        f.write("call rxfuncadd 'korvan', 'korvan', 'korvan'\ncall korvan\n"
                f"call setupsmtp 'me.example', '127.0.0.1:{server_port}', 'ann', 'Secret-pw1', '{options}'\n"
                f"files.0 = 1; files.1 = '{attachment}'\n"
                "say 'RESULT' sendemail('a@x.org', '', 'me@z.org', '', 'me@z.org', 'Hi', 'body', 'files.')"
                " result.rejected.1\n"
                "say 'ALIVE'\n")
    return path


def environment(directory, **settings):
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'KORVAN_MESSAGEBOX')}
    env.update(LD_LIBRARY_PATH=directory, **settings)
    return env


def run(directory, path, limit=60):
    start = time.monotonic()
    done = subprocess.run([REGINA, path], env=environment(directory, KORVAN_MESSAGEBOX='none'),
                          capture_output=True, timeout=limit, cwd=directory)
    return done.stdout + done.stderr, time.monotonic() - start


def result_line(output):
    for line in output.decode(errors='replace').splitlines():
        if line.startswith('RESULT '):
            return line[7:]
    return None


def refused_greeting(directory, outputs):
    server = Server(directory, 'greeting554')
    output, _ = run(directory, program(directory, 'greeting', server.port, 'NOTLS PLAINAUTH'))
    outputs.append(output)
    check('a 554 greeting', '1 a@x.org 554 go away', result_line(output))
    check('nothing sent after a 554 greeting but QUIT', ['QUIT'], server.commands())
    server.stop()


def silence_after_content(directory, outputs):
    server = Server(directory, 'silent-data', delay=3.5)
    output, elapsed = run(directory, program(directory, 'silent', server.port, 'NOTLS PLAINAUTH TIMEOUT=2'))
    outputs.append(output)
    check('silence after the content, nobody to answer', '1 a@x.org 354 go on', result_line(output))
    check('the question was shown', True, b'Send Mail: Timeout has expired. Do you want to wait? [No]' in output)
    check('given up after about the timeout', True, 1.5 < elapsed < 3.4)
    check('the interpreter goes on', True, b'ALIVE' in output)
    # At a terminal, Yes waits another timeout, and the late reply is taken.
    pid, fd = pty.fork()
    if pid == 0:
        path = program(directory, 'silent_tty', server.port, 'NOTLS PLAINAUTH TIMEOUT=2')
        os.execve(REGINA, [REGINA, path], environment(directory, KORVAN_MESSAGEBOX='tty'))
    seen = b''
    deadline = time.monotonic() + 30
    answered = False
    while time.monotonic() < deadline:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        if not answered and b'(Y)es, (N)o [Yes]: ' in seen:
            os.write(fd, b'y\n')
            answered = True
        if b'ALIVE' in seen:
            break
    os.waitpid(pid, 0)
    outputs.append(seen)
    check('the question answered Yes at a terminal', True, answered)
    check('a late reply after Yes', '0', (result_line(seen.replace(b'\r\n', b'\n')) or '').split(' ')[0])
    server.stop()


def hostile(directory, outputs, script, label, expected_commands=None, options='', attachment='',
            tls=None):
    server = Server(directory, script, tls=tls)
    output, elapsed = run(directory, program(directory, script, server.port, options + ' TIMEOUT=3',
                                             attachment))
    outputs.append(output)
    check(label, '1', (result_line(output) or '').split(' ')[0])
    check(label + ': the interpreter goes on', True, b'ALIVE' in output)
    check(label + ': no wait beyond the timeouts', True, elapsed < 10)
    if expected_commands is not None:
        check(label + ': commands', expected_commands, server.commands())
    server.stop()


def password_nowhere(directory, outputs):
    for output in outputs:
        for form in PASSWORD_FORMS:
            check('password form in no output', False, form in output)
    for root, _, names in os.walk(directory):
        for name in names:
            if name.endswith('.rex'):
                continue
            data = open(os.path.join(root, name), 'rb').read()
            for form in PASSWORD_FORMS:
                check(f'password form in no file ({name})', False, form in data)


def main():
    directory = tempfile.mkdtemp(prefix='korvan-mail-')
    outputs = []
    try:
        shutil.copy(LIBRARY, os.path.join(directory, 'libkorvan.so'))
        refused_greeting(directory, outputs)
        silence_after_content(directory, outputs)
        # Big enough that sends go on after the close: no SIGPIPE may end the interpreter.
        big = os.path.join(directory, 'big.bin')
        with open(big, 'wb') as f:
            f.write(os.urandom(8 << 20))
        hostile(directory, outputs, 'close-mid-content', 'a close in the middle of the content',
                None, 'NOTLS PLAINAUTH', big)
        # The same under TLS: the package's TLS writes must not raise SIGPIPE either.
        ca = os.path.join(directory, 'ca')
        os.makedirs(ca)
        subprocess.run(['sh', os.path.join(HERE, '..', 'rexx', 'lib', 'make_test_ca.sh'), ca], check=True)
        hostile(directory, outputs, 'tls-close-mid-content', 'a close in the middle of TLS content',
                ['EHLO', 'STARTTLS', 'EHLO', 'AUTH', 'MAIL', 'RCPT', 'DATA'],
                f'STARTTLS CAFILE={ca}/ca.pem', big, tls=ca)
        hostile(directory, outputs, 'starttls-injection', 'bytes injected after STARTTLS',
                ['EHLO', 'STARTTLS'])
        hostile(directory, outputs, 'endless', 'an endless reply line')
        hostile(directory, outputs, 'garbage', 'a garbage greeting')
        hostile(directory, outputs, 'early-close', 'a close after EHLO')
        password_nowhere(directory, outputs)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    print('passed' if not failures else f'{len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
