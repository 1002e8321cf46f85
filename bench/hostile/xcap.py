#!/usr/bin/env python3
# The hostile XCAP server of scripts/bench-hostile, plain HTTP on 127.0.0.1:PORT. Every request
# is answered 200 as MODE says:
#   chunked  a chunked body that never ends: chunks as fast as the client takes them, up to
#            --cap bytes, then silence (no last chunk) until the client leaves or --hold runs out
#   large    an XML document of --size bytes (Content-Length given)
# Prints one line per request once it is over: its request line, the bytes of body sent and
# how it ended; exits after --requests requests, or when standard input closes.
import argparse
import select
import socket
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("port", type=int)
parser.add_argument("mode", choices=["chunked", "large"])
parser.add_argument("--cap", type=int, default=256 << 20)
parser.add_argument("--size", type=int, default=100 << 20)
parser.add_argument("--hold", type=float, default=30.0)
parser.add_argument("--requests", type=int, default=4)
args = parser.parse_args()

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", args.port))
listener.listen(8)

PAD = b"<pad>" + b"a" * 1000 + b"</pad>\n"
HEAD = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
        b'<simservs xmlns="http://uri.etsi.org/ngn/params/xml/simservs/xcap">\n'
        b'<communication-waiting active="true"/>\n')
TAIL = b"</simservs>\n"


def read_request(conn):
    data = b""
    conn.settimeout(30)
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
        if len(data) > 1 << 20:
            return None
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head.split(b"\r\n", 1)[0].decode(errors="replace")


def client_left(conn, seconds):
    ready, _, _ = select.select([conn], [], [], seconds)
    if not ready:
        return False
    try:
        return conn.recv(65536) == b""
    except OSError:
        return True


def serve(conn):
    line = read_request(conn)
    if line is None:
        return
    sent = 0
    how = "complete"
    # A client that stops reading holds the server no longer than --hold.
    conn.settimeout(args.hold)
    try:
        if args.mode == "chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/xcap-el+xml\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n")
            piece = HEAD + PAD * 60
            block = b"%x\r\n%s\r\n" % (len(piece), piece)
            while sent < args.cap:
                conn.sendall(block)
                sent += len(piece)
            how = "stalled after the cap"
            start = time.monotonic()
            while time.monotonic() - start < args.hold:
                if client_left(conn, 0.5):
                    how = "stalled after the cap, client left at %.1f s" % (time.monotonic() - start)
                    break
        else:
            body_pads = max(0, (args.size - len(HEAD) - len(TAIL)) // len(PAD))
            length = len(HEAD) + body_pads * len(PAD) + len(TAIL)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/xcap-el+xml\r\n"
                         b"Content-Length: %d\r\n\r\n" % length)
            conn.sendall(HEAD)
            sent = len(HEAD)
            group = PAD * 1024
            left = body_pads
            while left > 0:
                n = min(left, 1024)
                conn.sendall(group if n == 1024 else PAD * n)
                sent += n * len(PAD)
                left -= n
            conn.sendall(TAIL)
            sent += len(TAIL)
    except OSError as e:
        how = "client left or stopped reading (%s) after %d bytes" % (e.__class__.__name__, sent)
    print("request %s: body %d bytes, %s" % (line, sent, how), flush=True)
    conn.close()


done = threading.Event()


def stdin_closed():
    sys.stdin.read()
    done.set()


threading.Thread(target=stdin_closed, daemon=True).start()
listener.settimeout(0.5)
served = 0
while served < args.requests and not done.is_set():
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        continue
    serve(conn)
    served += 1
