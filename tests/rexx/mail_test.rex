/* setupsmtp and sendemail against aiosmtpd on free loopback ports: the wire
   text byte for byte, transactions per recipient, TLS with a test CA made
   here, authentication, and the refusals. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
lib = value('REGINA_MACROS', , 'ENVIRONMENT')
crlf = '0d0a'x
servers = ''

/* Argument counts, and no server set in this process yet. */
call argcounts 'sendemail 7 8', 'x'
call expect 'sendemail without setupsmtp', 1, sendemail('a@x.org', '', 'f', '', 's@x.org', 'x', 'b')
call expect 'setupsmtp with 3 arguments', 40, errorin("x = setupsmtp('d', 's', 'u')")
call argcounts 'setupsmtp 2 5', 'd s'

/* The test CA: a server certificate for localhost, 127.0.0.1 and ::1, one
   for another name, and one from a CA nobody trusts. */
ca = dir'/ca'
address system 'mkdir' ca '&& sh' lib'/make_test_ca.sh' ca
call start 'plain', '--reject bad@x.org'

/* Malformed settings are refused and leave the last good ones. */
call expect 'setupsmtp', 0, setupsmtp('me.example', '127.0.0.1:'port.plain)
call expect 'port 0', 1, setupsmtp('d', 'host:0')
call expect 'port 65536', 1, setupsmtp('d', 'host:65536')
call expect 'port x', 1, setupsmtp('d', 'host:x')
call expect 'unclosed bracket', 1, setupsmtp('d', '[::1:25')
call expect 'unknown option word', 1, setupsmtp('d', 'host', '', '', 'FAST')
call expect 'contradicting option words', 1, setupsmtp('d', 'host', '', '', 'TLS NOTLS')
call expect 'line break in the domain', 1, setupsmtp('d'crlf'RSET', 'host')
call expect 'settings kept after refusals', 0, send('a@x.org', 'kept')

/* The layout byte for byte: a body file with LF line ends and dot lines,
   attachments of several kinds. */
body = put(dir'/body.txt', 'first line' || '0a'x || '.dot line' || '0a'x || '..two' || '0a'x || '.' || '0a'x || 'end' || '0a'x)
binary = put(dir'/bytes.bin', xrange('00'x, 'ff'x) || xrange('00'x, 'ff'x))
empty = put(dir'/EMPTY.TXT', '')
odd = put(dir'/say "hi" \ x.gif', 'GIF89a' || copies('.', 100))
files.0 = 5; files.1 = binary; files.2 = empty; files.3 = ''; files.4 = odd; files.5 = dir'/missing.jpg'
count = received('plain')
call expect 'files sent', 0, sendemail('Ann <a@x.org>', 'Ann <a@x.org>', 'Me <me@z.org>',,
  'reply@z.org', 'Me <me@z.org>', 'Files', body, 'files.')
msg = contents(dir'/plain/'count + 1'.eml')
parse var msg . 'Date: ' date (crlf) .
parse var msg . 'boundary="' boundary '"' .
call expect 'date format', 1, datatype(word(date, 2), 'W') & wordpos(word(date, 3),,
  'Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec') > 0 & length(word(date, 6)) = 5
call expect 'boundary form', 1, left(boundary, 22) == copies('=', 21)'_' & right(boundary, 3) == '==_'
expected = 'From: Me <me@z.org>'crlf'To: Ann <a@x.org>'crlf'Reply-To: reply@z.org'crlf ||,
  'Subject: Files'crlf'Mime-Version: 1.0'crlf'Date: 'date || crlf ||,
  'Content-Type: multipart/mixed;'crlf || '09'x'boundary="'boundary'"'crlf ||,
  'X-Mailer: KORVAN Version 6.0'crlf || crlf ||,
  '--'boundary || crlf'Content-Type: text/plain;'crlf || '09'x'charset="iso-8859-1"'crlf ||,
  'Content-Transfer-Encoding: quoted-printable'crlf || crlf ||,
  'first line'crlf'.dot line'crlf'..two'crlf'.'crlf'end'crlf || crlf ||,
  part('application/octet-stream', 'bytes.bin', binary) ||,
  part('text/plain', 'EMPTY.TXT', empty) ||,
  part('image/gif', 'say \"hi\" \\ x.gif', odd) ||,
  '--'boundary'--'crlf || crlf
call expect 'the message byte for byte', c2x(expected), c2x(msg)
call expect 'envelope', 'from me@z.org' || '0a'x || 'rcpt a@x.org' || '0a'x, contents(dir'/plain/'count + 1'.env')
address system '/usr/bin/python3' lib'/mime_tool.py decode' dir'/plain/'count + 1'.eml' dir'/decoded'
call expect 'binary attachment decoded exactly', contents(binary), contents(dir'/decoded/bytes.bin')

/* A CR LF body given as text: lines and dots arrive as written. */
count = received('plain')
call expect 'text body', 0, send('a@x.org', 'one\r\n.two\r\n..\r\nthree')
msg = contents(dir'/plain/'count + 1'.eml')
twolines = crlf || crlf
parse var msg (twolines) text
call expect 'text body lines', 'one'crlf'.two'crlf'..'crlf'three'crlf, text
call expect 'text body header', 1, pos('charset="iso-8859-1"', msg) > 0
call expect 'utf-8 body', 0, send('a@x.org', 'caf' || 'c3a9'x)
call expect 'utf-8 charset', 1, pos('charset="utf-8"', contents(dir'/plain/'count + 2'.eml')) > 0
call expect 'utf-8 body encoded', 1, pos('caf=C3=A9', contents(dir'/plain/'count + 2'.eml')) > 0

/* Only regular files are read: a FIFO body is text, a FIFO or device attachment is left out. */
fifo = dir'/fifo'
address system 'mkfifo' fifo
count = received('plain')
special.0 = 2; special.1 = fifo; special.2 = '/dev/zero'
call expect 'FIFO and device', 0, sendemail('a@x.org', '', 'f', '', 's@x.org', 'x', fifo, 'special.')
msg = contents(dir'/plain/'count + 1'.eml')
call expect 'a FIFO body is text', 1, pos(crlf || crlf || fifo || crlf, msg) > 0
call expect 'no special file attached', 0, pos('Content-Disposition', msg)

/* One transaction per recipient; a rejected one does not stop the others. */
count = received('plain')
call expect 'a rejected recipient', 1, send('Ann <a@x.org>, bad@x.org, c@y.org', 'three')
call expect 'rejected count', 1, result.rejected.0
call expect 'rejected address and reply', 'bad@x.org 550 5.1.1 No such user here', result.rejected.1
call expect 'first recipient', 'from me@z.org' || '0a'x || 'rcpt a@x.org' || '0a'x, contents(dir'/plain/'count + 1'.env')
call expect 'third recipient', 'from me@z.org' || '0a'x || 'rcpt c@y.org' || '0a'x, contents(dir'/plain/'count + 2'.env')
call expect 'all accepted', 0, send('a@x.org, c@y.org', 'two')
call expect 'none rejected', 0, result.rejected.0

/* Injections are refused before any connection. */
log = length(contents(dir'/plain/commands'))
call expect 'line break in a recipient', 1, send('a@x.org' || '0a'x || 'RCPT TO:<b@y.org>', 'x')
call expect 'line break in the subject', 1, sendemail('a@x.org', '', 'f', '', 's@x.org', 'Hi'crlf'Bcc: b@y.org', 'b')
call expect 'NUL in from', 1, sendemail('a@x.org', '', 'f' || '00'x, '', 's@x.org', 'x', 'b')
call expect 'bracket left in an address', 1, send('Ann <<a@x.org>>', 'x')
call expect 'bracket in the sender', 1, sendemail('a@x.org', '', 'f', '', 'me>@z.org', 'x', 'b')
call expect 'unfoldable header', 1, sendemail('a@x.org', '', 'f', '', 's@x.org', copies('s', 1000), 'b')
call expect 'no connection for refusals', log, length(contents(dir'/plain/commands'))
count = received('plain')
call expect 'long header folded', 0, sendemail('a@x.org', '', 'f', '', 's@x.org', copies('s', 600) copies('t', 600), 'b')
call expect 'folded at the blank', 1,,
  pos('Subject: 'copies('s', 600) || crlf' 'copies('t', 600) || crlf, contents(dir'/plain/'count + 1'.eml')) > 0

/* IPv6. */
call start 'v6', '--ipv6'
call expect 'setupsmtp [::1]:port', 0, setupsmtp('me.example', '[::1]:'port.v6)
call expect 'send over IPv6', 0, send('a@x.org', 'six')
call expect 'received over IPv6', 1, received('v6')

/* STARTTLS with the test CA; an untrusted CA and a wrong name fail before AUTH. */
call start 'tls', '--starttls' ca'/server.pem' ca'/server.key --auth PLAIN,LOGIN'
call expect 'STARTTLS setup', 0, setupsmtp('me.example', 'localhost:'port.tls, 'ann', 'Secret-pw1', 'CAFILE='ca'/ca.pem')
call expect 'STARTTLS and AUTH PLAIN', 0, send('a@x.org', 'secret')
call expect 'STARTTLS exchange', 'EHLO PLAIN/STARTTLS PLAIN/EHLO TLS/AUTH PLAIN TLS/AUTH-RESULT PLAIN True/MAIL TLS/QUIT TLS',,
  commands('tls')
call setupsmtp 'me.example', '127.0.0.1:'port.tls, 'ann', 'Secret-pw1', 'STARTTLS CAFILE='ca'/ca.pem'
call expect 'STARTTLS to an address', 0, send('a@x.org', 'by address')
call commands 'tls'
call setupsmtp 'me.example', '127.0.0.1:'port.tls, 'ann', 'wrong-pw', 'CAFILE='ca'/ca.pem'
call expect 'a wrong password', 1, send('a@x.org', 'x')
call expect 'a wrong password is reported', 1, pos('535', result.rejected.1) > 0
call expect 'a wrong password ends the session', 'EHLO PLAIN/STARTTLS PLAIN/EHLO TLS/AUTH PLAIN TLS/AUTH-RESULT PLAIN False/QUIT TLS',,
  commands('tls')
call setupsmtp 'me.example', '127.0.0.1:'port.tls, 'ann', 'Secret-pw1'
call expect 'test CA not trusted without CAFILE', 1, send('a@x.org', 'x')
call expect 'no AUTH without a trusted certificate', 0, pos('AUTH', commands('tls'))
call start 'rogue', '--starttls' ca'/rogue.pem' ca'/rogue.key --auth PLAIN'
call setupsmtp 'me.example', 'localhost:'port.rogue, 'ann', 'Secret-pw1', 'CAFILE='ca'/ca.pem'
call expect 'an untrusted CA', 1, send('a@x.org', 'x')
call expect 'no AUTH to an untrusted CA', 'EHLO PLAIN/STARTTLS PLAIN', commands('rogue')
call start 'wrongname', '--starttls' ca'/wrongname.pem' ca'/wrongname.key --auth PLAIN'
call setupsmtp 'me.example', 'localhost:'port.wrongname, 'ann', 'Secret-pw1', 'CAFILE='ca'/ca.pem'
call expect 'a name mismatch', 1, send('a@x.org', 'x')
call expect 'no AUTH on a name mismatch', 'EHLO PLAIN/STARTTLS PLAIN', commands('wrongname')
call expect 'STARTTLS required, not offered', 0, setupsmtp('me.example', '127.0.0.1:'port.plain, , , 'STARTTLS')
call expect 'STARTTLS required, not offered, fails', 1, send('a@x.org', 'x')

/* Implicit TLS on a free port, and KORVAN_SMTP_OPTIONS applied first. */
call start 'implicit', '--implicit' ca'/server.pem' ca'/server.key --auth LOGIN'
call value 'KORVAN_SMTP_OPTIONS', 'CAFILE='ca'/ca.pem', 'ENVIRONMENT'
call expect 'implicit TLS setup', 0, setupsmtp('me.example', 'localhost:'port.implicit, 'ann', 'Secret-pw1', 'TLS')
call value 'KORVAN_SMTP_OPTIONS', '', 'ENVIRONMENT'
call expect 'implicit TLS, AUTH LOGIN', 0, send('a@x.org', 'implicit')
call expect 'implicit TLS exchange', 'EHLO TLS/AUTH LOGIN TLS/AUTH-RESULT LOGIN True/MAIL TLS/QUIT TLS', commands('implicit')
call value 'KORVAN_SMTP_OPTIONS', 'FAST', 'ENVIRONMENT'
call expect 'bad words in KORVAN_SMTP_OPTIONS', 1, setupsmtp('me.example', 'localhost:'port.implicit)
call value 'KORVAN_SMTP_OPTIONS', '', 'ENVIRONMENT'

/* A plain server offering AUTH: credentials only with PLAINAUTH. */
call start 'open', '--auth PLAIN,LOGIN --plain-auth'
call setupsmtp 'me.example', '127.0.0.1:'port.open, 'ann', 'Secret-pw1'
call expect 'no AUTH in clear', 1, send('a@x.org', 'x')
call expect 'no AUTH line in clear', 'EHLO PLAIN/QUIT PLAIN', commands('open')
call setupsmtp 'me.example', '127.0.0.1:'port.open, 'ann', 'Secret-pw1', 'NOTLS PLAINAUTH'
call expect 'AUTH in clear with PLAINAUTH', 0, send('a@x.org', 'x')
call expect 'PLAINAUTH exchange', 'EHLO PLAIN/AUTH PLAIN PLAIN/AUTH-RESULT PLAIN True/MAIL PLAIN/QUIT PLAIN', commands('open')
call setupsmtp 'me.example', '127.0.0.1:'port.open
call expect 'two arguments after four: no AUTH', 0, send('a@x.org', 'x')
call expect 'the exchange without AUTH', 'EHLO PLAIN/MAIL PLAIN/QUIT PLAIN', commands('open')
call setupsmtp 'me.example', '127.0.0.1:'port.open, , , 'NOTLS'
call expect 'NOTLS without a user: HELO', 0, send('a@x.org', 'x')
call expect 'the older exchange', 'HELO PLAIN/MAIL PLAIN/QUIT PLAIN', commands('open')

/* A refused connection. */
call setupsmtp 'me.example', '127.0.0.1:1'
call expect 'a refused connection', 1, send('a@x.org', 'x')
call expect 'a refused connection rejects each', 'a@x.org', result.rejected.1

do while servers <> ''
  parse var servers pid servers
  call smtpserver , 'STOP', pid
end

/* The password and its base64 forms are in no file made here. */
address system 'grep -r -l -a -e Secret-pw1 -e AGFubgBTZWNyZXQtcHcx -e U2VjcmV0LXB3MQ' dir '|| true',
  with output stem hits.
call expect 'the password in no file', 0, hits.0
exit testdone()

/* Starts the server NAME in dir/NAME; port.NAME is its port. */
start: procedure expose dir servers port.
  parse arg name, options
  parse value smtpserver(dir'/'name, options) with port pid
  key = translate(name)
  port.key = port
  servers = servers pid
  return

send: procedure expose result.
  parse arg recipients, body
  return sendemail(recipients, '', 'Me <me@z.org>', '', 'me@z.org', 'Test', body)

/* The number of messages the server NAME has received. */
received: procedure expose dir
  parse arg name
  address system 'ls' dir'/'name '| grep -c "\.eml$" || true' with output stem n.
  return n.1

/* The commands the server NAME logged since the last call, "/"-separated. */
commands: procedure expose dir
  parse arg name
  file = dir'/'name'/commands'
  list = ''
  do while lines(file) > 0
    list = list'/'linein(file)
  end
  call stream file, 'C', 'CLOSE'
  address system ': >' file
  return substr(list, 2)

part: procedure expose boundary crlf lib dir
  parse arg type, name, file
  address system '/usr/bin/python3' lib'/mime_tool.py lines' "'"file"'" dir'/b64'
  return '--'boundary || crlf'Content-Type: 'type';'crlf || '09'x'name="'name'"'crlf ||,
    'Content-Transfer-Encoding: base64'crlf'Content-Disposition: attachment;'crlf ||,
    '09'x'filename="'name'"'crlf || crlf || contents(dir'/b64') || crlf
