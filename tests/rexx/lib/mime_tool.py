#!/usr/bin/python3
"""Helpers of the mail tests, independent of the package's encoders.

mime_tool.py lines FILE OUT   writes FILE's base64 as a part carries it:
                              lines of 76, CR LF after each whole line and
                              after a padded last one
mime_tool.py decode EML DIR   writes each attachment of the message, decoded,
                              to DIR under its file name"""
import base64
import email
import email.policy
import os
import sys


def lines(source, target):
    data = open(source, 'rb').read()
    text = base64.encodebytes(data).replace(b'\n', b'\r\n')
    if data and len(data) % 57 != 0 and len(data) % 3 == 0:
        text = text[:-2]
    open(target, 'wb').write(text)


def decode(message_file, directory):
    os.makedirs(directory, exist_ok=True)
    with open(message_file, 'rb') as f:
        message = email.message_from_binary_file(f, policy=email.policy.compat32)
    for part in message.walk():
        name = part.get_filename()
        if name:
            open(os.path.join(directory, os.path.basename(name)), 'wb').write(part.get_payload(decode=True))


if sys.argv[1] == 'lines':
    lines(sys.argv[2], sys.argv[3])
else:
    decode(sys.argv[2], sys.argv[3])
