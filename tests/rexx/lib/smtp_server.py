#!/usr/bin/python3
"""SMTP servers for the mail tests, on a free loopback port.

usage: smtp_server.py DIR [--ipv6] [--starttls CERT KEY] [--implicit CERT KEY]
         [--auth MECHS] [--plain-auth] [--reject ADDRESS] [--script NAME]

Writes "PORT PID" to DIR/ready once it listens. The aiosmtpd server keeps
each message as DIR/N.eml (the content as received, dots unstuffed),
DIR/N.env ("from" and "rcpt" lines) and logs the commands it is given to
DIR/commands. AUTH accepts the user "ann" with the password "Secret-pw1".
--script runs a hostile server instead (see SCRIPTS)."""
import asyncio
import os
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.smtp import SMTP, AuthResult

USER, PASSWORD = b'ann', b'Secret-pw1'


def parse(argv):
    options = {'dir': argv[1], 'family': socket.AF_INET, 'auth': None, 'reject': set()}
    i = 2
    while i < len(argv):
        a = argv[i]
        if a == '--ipv6':
            options['family'] = socket.AF_INET6
        elif a in ('--starttls', '--implicit'):
            options[a[2:]] = (argv[i + 1], argv[i + 2])
            i += 2
        elif a == '--auth':
            options['auth'] = argv[i + 1].upper().split(',')
            i += 1
        elif a == '--plain-auth':
            options['plain_auth'] = True
        elif a == '--reject':
            options['reject'].add(argv[i + 1])
            i += 1
        elif a == '--script':
            options['script'] = argv[i + 1]
            i += 1
        i += 1
    return options


def append(path, text):
    with open(path, 'a') as f:
        f.write(text)


class Handler:
    def __init__(self, options):
        self.options = options
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.options['reject']:
            return '550 5.1.1 No such user here'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.options['dir'], str(self.count))
        with open(base + '.eml', 'wb') as f:
            f.write(envelope.original_content)
        append(base + '.env', f'from {envelope.mail_from}\n' +
               ''.join(f'rcpt {r}\n' for r in envelope.rcpt_tos))
        return '250 Message accepted'


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == USER and auth_data.password == PASSWORD
    append(os.path.join(server.log_dir, 'commands'), f'AUTH-RESULT {mechanism} {ok}\n')
    return AuthResult(success=ok, handled=False)


class LoggingSMTP(SMTP):
    log_dir = '.'

    async def _log(self, verb, arg):
        tls = self._tls_protocol is not None or self.transport.get_extra_info('ssl_object') is not None
        append(os.path.join(self.log_dir, 'commands'), f'{verb} {"TLS" if tls else "PLAIN"}\n')

    async def smtp_EHLO(self, hostname):
        await self._log('EHLO', hostname)
        return await super().smtp_EHLO(hostname)

    async def smtp_HELO(self, hostname):
        await self._log('HELO', hostname)
        return await super().smtp_HELO(hostname)

    async def smtp_STARTTLS(self, arg):
        await self._log('STARTTLS', arg)
        return await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        await self._log('AUTH ' + (arg or '').split(' ')[0].upper(), arg)
        return await super().smtp_AUTH(arg)

    async def smtp_MAIL(self, arg):
        await self._log('MAIL', arg)
        return await super().smtp_MAIL(arg)

    async def smtp_RSET(self, arg):
        await self._log('RSET', arg)
        return await super().smtp_RSET(arg)

    async def smtp_QUIT(self, arg):
        await self._log('QUIT', arg)
        return await super().smtp_QUIT(arg)


def server_context(pair):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*pair)
    return context


def listening_socket(family):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('::1' if family == socket.AF_INET6 else '127.0.0.1', 0))
    s.listen(16)
    return s


def run_aiosmtpd(options, listener):
    LoggingSMTP.log_dir = options['dir']
    handler = Handler(options)
    kwargs = dict(hostname='localhost', authenticator=authenticator,
                  auth_require_tls=not (options.get('plain_auth') or 'implicit' in options))
    if 'starttls' in options:
        kwargs['tls_context'] = server_context(options['starttls'])
    if options['auth'] is not None:
        every = {'PLAIN', 'LOGIN'}
        kwargs['auth_exclude_mechanism'] = every - set(options['auth'])
    else:
        kwargs['auth_exclude_mechanism'] = {'PLAIN', 'LOGIN'}
    implicit = server_context(options['implicit']) if 'implicit' in options else None
    loop = asyncio.new_event_loop()
    factory = lambda: LoggingSMTP(handler, loop=loop, **kwargs)
    server = loop.run_until_complete(loop.create_server(factory, sock=listener, ssl=implicit))
    announce(options, listener)
    loop.run_forever()


def announce(options, listener):
    path = os.path.join(options['dir'], 'ready')
    with open(path + '.tmp', 'w') as f:
        f.write(f'{listener.getsockname()[1]} {os.getpid()}\n')
    os.rename(path + '.tmp', path)


def read_line(conn, buffer):
    while b'\n' not in buffer[0]:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        buffer[0] += chunk
    line, _, buffer[0] = buffer[0].partition(b'\n')
    return line.rstrip(b'\r')


def converse(conn, options, script):
    """Answers commands as a plain server would, except where `script`
    says otherwise for a verb (or 'DATA-END' for the content's end)."""
    buffer = [b'']
    if script_step(conn, script, 'GREETING', b'220 localhost ESMTP\r\n', options):
        return
    in_data = False
    while True:
        line = read_line(conn, buffer)
        if line is None:
            return
        if in_data:
            if line == b'.':
                in_data = False
                if script_step(conn, script, 'DATA-END', b'250 OK\r\n', options):
                    return
            elif 'MID-CONTENT' in script and len(buffer[0]) + len(line) > 0:
                script['MID-CONTENT'](conn)
                return
            continue
        verb = line.split(b' ')[0].upper().decode(errors='replace')
        append(os.path.join(options['dir'], 'commands'), verb + '\n')
        if verb == 'STARTTLS' and 'starttls' in options and verb not in script:
            conn.sendall(b'220 go ahead\r\n')
            conn = server_context(options['starttls']).wrap_socket(conn, server_side=True)
            buffer = [b'']
            continue
        default = {'EHLO': b'250-localhost\r\n250 8BITMIME\r\n', 'DATA': b'354 go on\r\n',
                   'QUIT': b'221 bye\r\n'}.get(verb, b'250 OK\r\n')
        if script_step(conn, script, verb, default, options):
            return
        if verb == 'DATA':
            in_data = True
        if verb == 'QUIT':
            return


def script_step(conn, script, verb, default, options):
    """Answers `verb`; True when the conversation ends here."""
    step = script.get(verb, default)
    if callable(step):
        return step(conn)
    conn.sendall(step)
    return False


def late_reply(delay, reply):
    def step(conn):
        time.sleep(delay)
        conn.sendall(reply)
        return False
    return step


def close_now(conn):
    conn.close()
    return True


def half_close(conn):
    """Ends its side first, stops reading, then closes with bytes unread:
    the client, which has seen the end, gets EPIPE from its next send."""
    conn.shutdown(socket.SHUT_WR)
    time.sleep(0.3)
    conn.close()
    return True


def endless_line(conn):
    try:
        while True:
            conn.sendall(b'2' * 65536)
    except OSError:
        return True


SCRIPTS = {
    'greeting554': {'GREETING': b'554 go away\r\n'},
    'silent-data': {'DATA-END': late_reply(float(os.environ.get('SCRIPT_DELAY', '3')), b'250 late\r\n')},
    'close-mid-content': {'MID-CONTENT': half_close},
    'tls-close-mid-content': {'EHLO': b'250-localhost\r\n250 STARTTLS\r\n', 'MID-CONTENT': half_close},
    'endless': {'GREETING': endless_line},
    'garbage': {'GREETING': b'\x00\xff garbage\r\n'},
    'early-close': {'EHLO': close_now},
    'starttls-injection': {
        'EHLO': b'250-localhost\r\n250 STARTTLS\r\n',
        'STARTTLS': b'220 ready\r\n250-injected\r\n250 AUTH PLAIN\r\n'},
}


def run_script(options, listener):
    script = SCRIPTS[options['script']]
    announce(options, listener)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_one, args=(conn, options, dict(script)), daemon=True).start()


def serve_one(conn, options, script):
    try:
        converse(conn, options, script)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    options = parse(sys.argv)
    listener = listening_socket(options['family'])
    if 'script' in options:
        run_script(options, listener)
    else:
        run_aiosmtpd(options, listener)


main()
