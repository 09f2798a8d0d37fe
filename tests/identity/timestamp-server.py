#!/usr/bin/python3
# A time-stamping server for signing the test fixtures without a network. It listens on
# 127.0.0.1 on a port of the system's choosing, prints that port on the first line of
# its output, answers one request and exits (with no request within a minute it exits
# all the same):
#   - an RFC 3161 request (application/timestamp-query), answered by `openssl ts -reply`;
#   - a request of the older Authenticode protocol (a base64 TimeStampRequest), answered
#     with a PKCS#7 SignedData whose signer countersigns the request's data, made by
#     `openssl cms -sign`.
# The time of the stamp, as openssl prints it, is written to TIME-FILE in ISO 8601 UTC.
#   timestamp-server.py TSA-CERT.pem TSA-KEY.pem CHAIN.pem TIME-FILE
import base64
import datetime
import http.server
import os
import re
import subprocess
import sys
import tempfile

tsa_cert, tsa_key, chain, time_file = sys.argv[1:5]

TSA_CONFIG = """
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def der_octet_strings(data, start, end, found, depth=0):
    """Every OCTET STRING inside data[start:end], depth first; constructed values are
    walked into. Bounded by the input: each step consumes at least two bytes."""
    pos = start
    while pos + 2 <= end and depth < 16:
        tag = data[pos]
        length = data[pos + 1]
        pos += 2
        if length & 0x80:
            count = length & 0x7F
            if count == 0 or count > 4 or pos + count > end:
                return
            length = int.from_bytes(data[pos:pos + count], 'big')
            pos += count
        if pos + length > end:
            return
        if tag == 0x04:
            found.append(data[pos:pos + length])
        elif tag & 0x20:
            der_octet_strings(data, pos, pos + length, found, depth + 1)
        pos += length


def openssl(*arguments):
    return subprocess.run(['openssl', *arguments], check=True, capture_output=True).stdout


def record_time(text, label):
    """Writes the first time after `label` in openssl's printout ("Dec 12 21:13:29 2026 GMT")."""
    match = re.search(label + r'\s*([A-Z][a-z]{2}\s+\d+\s+\d\d:\d\d:\d\d(?:\.\d+)?\s+\d{4})\s+GMT', text)
    if not match:
        raise RuntimeError('no time in the reply')
    stamp = re.sub(r'\.\d+', '', match.group(1))
    when = datetime.datetime.strptime(stamp, '%b %d %H:%M:%S %Y')
    with open(time_file, 'w') as f:
        f.write(when.strftime('%Y-%m-%dT%H:%M:%SZ') + '\n')


def rfc3161_reply(request, work):
    query = os.path.join(work, 'query.tsq')
    reply = os.path.join(work, 'reply.tsr')
    config = os.path.join(work, 'tsa.cnf')
    with open(query, 'wb') as f:
        f.write(request)
    with open(config, 'w') as f:
        f.write(TSA_CONFIG.format(serial=os.path.join(work, 'serial')))
    with open(os.path.join(work, 'serial'), 'w') as f:
        f.write('01\n')
    openssl('ts', '-reply', '-config', config, '-queryfile', query, '-signer', tsa_cert, '-inkey', tsa_key,
            '-chain', chain, '-out', reply)
    record_time(openssl('ts', '-reply', '-in', reply, '-text').decode(), 'Time stamp:')
    with open(reply, 'rb') as f:
        return f.read(), 'application/timestamp-reply'


def authenticode_reply(request, work):
    found = []
    der = base64.b64decode(b''.join(request.split()))
    der_octet_strings(der, 0, len(der), found)
    if not found:
        raise RuntimeError('no data to countersign')
    blob = os.path.join(work, 'blob')
    with open(blob, 'wb') as f:
        f.write(found[-1])
    reply = openssl('cms', '-sign', '-binary', '-nodetach', '-nosmimecap', '-md', 'sha256', '-in', blob,
                    '-signer', tsa_cert, '-inkey', tsa_key, '-certfile', chain, '-outform', 'DER')
    reply_file = os.path.join(work, 'reply.der')
    with open(reply_file, 'wb') as f:
        f.write(reply)
    printed = openssl('cms', '-cmsout', '-print', '-inform', 'DER', '-in', reply_file).decode()
    record_time(printed, r'signingTime[^\n]*\n\s*set:\s*\n\s*UTCTIME:')
    return reply, 'application/octet-stream'


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with tempfile.TemporaryDirectory() as work:
            try:
                if self.headers.get('Content-Type', '') == 'application/timestamp-query':
                    reply, kind = rfc3161_reply(body, work)
                else:
                    reply, kind = authenticode_reply(body, work)
            except (RuntimeError, subprocess.CalledProcessError) as error:
                self.send_error(500, str(error))
                return
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
server.timeout = 60
print(server.server_address[1], flush=True)
server.handle_request()
