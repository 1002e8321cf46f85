#!/usr/bin/env python3
"""Hostile SIP peers over TCP for scripts/bench-hostile, each bounded in bytes and time.

  stream.py HOST PORT pipeline COUNT [--read]    COUNT pipelined OPTIONS on one connection
  stream.py HOST PORT pings BYTES                BYTES of double-CRLF keep-alives, never read
  stream.py HOST PORT bodies CONNS BYTES         CONNS connections, each BYTES into a body of
                                                 10,485,760 bytes, then silent
  stream.py HOST PORT headers CONNS LINES LEN    CONNS connections, each LINES header lines
                                                 of LEN bytes and no blank line, then silent

Each case writes until done, cut by the library, or 60 s; holds its connections --hold
seconds (default 5) and closes them. It prints one line: the bytes written, the connections
the library cut, and (with --read) the answers read.
"""
import argparse
import select
import socket
import threading
import time

MESSAGE_MAX = 10485760


def options(n, port):
    return ("OPTIONS sip:alice@127.0.0.1:%d SIP/2.0\r\n"
            "Via: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bKhostile%d\r\n"
            "To: <sip:alice@127.0.0.1:%d>\r\nFrom: <sip:hostile@127.0.0.1>;tag=h1\r\n"
            "Call-ID: hostile-%d\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
            "Content-Length: 0\r\n\r\n" % (port, n, port, n)).encode()


def connect(host, port):
    s = socket.create_connection((host, port), timeout=5)
    s.setblocking(False)
    return s


def write_all(socks, pieces, deadline):
    """Writes each socket's pieces in turn; returns (bytes written, sockets cut)."""
    pending = {s: (next(it, None), 0, it) for s, it in zip(socks, pieces)}
    written = 0
    cut = set()
    while pending and time.monotonic() < deadline:
        _, ready, _ = select.select([], list(pending), [], 0.2)
        for s in ready:
            data, off, it = pending[s]
            if data is None:
                del pending[s]
                continue
            try:
                n = s.send(data[off:])
            except BlockingIOError:
                continue
            except OSError:
                cut.add(s)
                del pending[s]
                continue
            written += n
            off += n
            if off == len(data):
                data, off = next(it, None), 0
            pending[s] = (data, off, it)
    return written, cut


def still_cut(socks, cut):
    """Sockets the library has closed by now (end of stream or reset seen)."""
    for s in socks:
        if s in cut:
            continue
        try:
            while True:
                got = s.recv(65536)
                if not got:
                    cut.add(s)
                    break
        except BlockingIOError:
            pass
        except OSError:
            cut.add(s)
    return cut


def main():
    p = argparse.ArgumentParser()
    p.add_argument("host")
    p.add_argument("port", type=int)
    p.add_argument("case", choices=["pipeline", "pings", "bodies", "headers"])
    p.add_argument("args", nargs="*", type=int)
    p.add_argument("--read", action="store_true")
    p.add_argument("--hold", type=float, default=5)
    a = p.parse_args()
    deadline = time.monotonic() + 60
    answers = [0]
    stop = threading.Event()

    if a.case == "pipeline":
        count = a.args[0]
        socks = [connect(a.host, a.port)]

        def pieces():
            for first in range(0, count, 64):
                yield b"".join(options(n, a.port) for n in range(first, min(count, first + 64)))

        if a.read:
            def reader(s):
                seen = b""
                while not stop.is_set():
                    r, _, _ = select.select([s], [], [], 0.2)
                    if not r:
                        continue
                    try:
                        got = s.recv(65536)
                    except BlockingIOError:
                        continue
                    except OSError:
                        return
                    if not got:
                        return
                    # The tail kept is shorter than the pattern: no answer is counted twice.
                    both = seen + got
                    answers[0] += both.count(b"SIP/2.0 200")
                    seen = both[-10:]
            t = threading.Thread(target=reader, args=(socks[0],), daemon=True)
            t.start()
        streams = [pieces()]
    elif a.case == "pings":
        total = a.args[0]
        socks = [connect(a.host, a.port)]
        piece = b"\r\n\r\n" * 16384
        streams = [iter([piece] * max(1, total // len(piece)))]
    elif a.case == "bodies":
        conns, size = a.args
        socks = [connect(a.host, a.port) for _ in range(conns)]
        head = ("MESSAGE sip:alice@127.0.0.1:%d SIP/2.0\r\n"
                "Via: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bKbody\r\n"
                "To: <sip:alice@127.0.0.1>\r\nFrom: <sip:hostile@127.0.0.1>;tag=h1\r\n"
                "Call-ID: hostile-body\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
                "Content-Type: text/plain\r\nContent-Length: %d\r\n\r\n"
                % (a.port, MESSAGE_MAX)).encode()
        chunk = b"x" * 65536

        def body():
            yield head
            left = size
            while left > 0:
                yield chunk[:min(left, len(chunk))]
                left -= len(chunk)
        streams = [body() for _ in socks]
    else:
        conns, lines, length = a.args
        socks = [connect(a.host, a.port) for _ in range(conns)]
        start = ("MESSAGE sip:alice@127.0.0.1:%d SIP/2.0\r\n" % a.port).encode()
        line = b"X-Filler: " + b"y" * (length - 12) + b"\r\n"

        def header():
            yield start
            for _ in range(lines):
                yield line
        streams = [header() for _ in socks]

    written, cut = write_all(socks, streams, deadline)
    end = time.monotonic() + a.hold
    while time.monotonic() < end:
        time.sleep(0.2)
        still_cut(socks, cut) if not a.read else None
    stop.set()
    if not a.read:
        still_cut(socks, cut)
    print("written %d cut %d of %d answers %d" % (written, len(cut), len(socks), answers[0]),
          flush=True)
    for s in socks:
        s.close()


if __name__ == "__main__":
    main()
