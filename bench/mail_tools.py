#!/usr/bin/python3
"""The mail bench's own server and floor client.

mail_tools.py sink DIR [CERT KEY]   a fast SMTP sink on a free loopback port
                                    (STARTTLS offered with CERT and KEY); writes
                                    "PORT PID" to DIR/ready and the first
                                    message received to DIR/first.eml
mail_tools.py floor PORT FILE N     one connection, N transactions of FILE's
                                    message in large writes: the floor
mail_tools.py port                  prints a free loopback port"""
import os
import socket
import ssl
import sys
import threading


def read_line(conn, buffer):
    while b'\n' not in buffer[0]:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        buffer[0] += chunk
    line, _, buffer[0] = buffer[0].partition(b'\n')
    return line.rstrip(b'\r')


def read_content(conn, buffer, keep):
    """Reads up to the final ".", keeping the bytes when `keep`."""
    data = bytearray(buffer[0])
    view = memoryview(bytearray(1 << 20))
    start = 0
    while True:
        end = data.find(b'\r\n.\r\n', max(start - 4, 0))
        if end >= 0 or data.startswith(b'.\r\n'):
            buffer[0] = bytes(data[end + 5:]) if end >= 0 else bytes(data[3:])
            return bytes(data[:end + 2]) if keep and end >= 0 else None
        start = len(data)
        if not keep and start > 8:
            del data[:start - 4]
            start = 4
        n = conn.recv_into(view)
        if n == 0:
            raise OSError('closed')
        data += view[:n]


def serve(conn, directory, context):
    buffer = [b'']
    conn.sendall(b'220 sink ESMTP\r\n')
    while True:
        line = read_line(conn, buffer)
        if line is None:
            return
        verb = line[:4].upper()
        if verb == b'EHLO':
            offer = b'250-STARTTLS\r\n' if context and not isinstance(conn, ssl.SSLSocket) else b''
            conn.sendall(b'250-sink\r\n' + offer + b'250 8BITMIME\r\n')
        elif verb == b'STAR':
            conn.sendall(b'220 go ahead\r\n')
            conn = context.wrap_socket(conn, server_side=True)
            buffer = [b'']
        elif verb == b'DATA':
            conn.sendall(b'354 go on\r\n')
            first = os.path.join(directory, 'first.eml')
            keep = not os.path.exists(first)
            content = read_content(conn, buffer, keep)
            if keep:
                with open(first, 'wb') as f:
                    f.write(content)
            conn.sendall(b'250 accepted\r\n')
        elif verb == b'QUIT':
            conn.sendall(b'221 bye\r\n')
            return
        else:
            conn.sendall(b'250 OK\r\n')


def sink(directory, cert=None, key=None):
    context = None
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(16)
    with open(os.path.join(directory, 'ready.tmp'), 'w') as f:
        f.write(f'{listener.getsockname()[1]} {os.getpid()}\n')
    os.rename(os.path.join(directory, 'ready.tmp'), os.path.join(directory, 'ready'))
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        threading.Thread(target=guarded, args=(conn, directory, context), daemon=True).start()


def guarded(conn, directory, context):
    try:
        serve(conn, directory, context)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def expect(conn, buffer, code):
    while True:
        line = read_line(conn, buffer)
        if line is None or not line.startswith(code):
            raise SystemExit(f'expected {code!r}, got {line!r}')
        if line[3:4] != b'-':
            return


def floor(port, path, count):
    content = open(path, 'rb').read()
    if not content.endswith(b'\r\n'):
        content += b'\r\n'
    conn = socket.create_connection(('127.0.0.1', port))
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffer = [b'']
    expect(conn, buffer, b'220')
    conn.sendall(b'EHLO floor\r\n')
    expect(conn, buffer, b'250')
    for i in range(count):
        for command, code in ((b'MAIL FROM:<me@z.org>', b'250'), (f'RCPT TO:<r{i}@x.org>'.encode(), b'250'),
                              (b'DATA', b'354')):
            conn.sendall(command + b'\r\n')
            expect(conn, buffer, code)
        conn.sendall(content + b'.\r\n')
        expect(conn, buffer, b'250')
    conn.sendall(b'QUIT\r\n')
    expect(conn, buffer, b'221')


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    print(s.getsockname()[1])


if sys.argv[1] == 'sink':
    sink(*sys.argv[2:])
elif sys.argv[1] == 'floor':
    floor(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
else:
    free_port()
