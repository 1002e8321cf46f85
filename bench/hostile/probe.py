#!/usr/bin/env python3
"""UDP OPTIONS to the library from a new socket every 0.25 s until stdin closes; then prints
the longest wait for an answer in ms and how many went unanswered within 1 s."""
import select
import socket
import sys
import threading
import time

host, port = sys.argv[1], int(sys.argv[2])
stop = threading.Event()
longest = [0.0]
unanswered = [0]


def run():
    n = 0
    while not stop.is_set():
        n += 1
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        local = s.getsockname()[1]
        msg = ("OPTIONS sip:alice@%s:%d SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bKprobe%d;rport\r\n"
               "To: <sip:alice@%s:%d>\r\nFrom: <sip:probe@127.0.0.1>;tag=p1\r\n"
               "Call-ID: probe-%d\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
               "Content-Length: 0\r\n\r\n" % (host, port, local, n, host, port, n)).encode()
        sent = time.monotonic()
        s.sendto(msg, (host, port))
        answered = False
        while time.monotonic() - sent < 1.0:
            r, _, _ = select.select([s], [], [], 0.05)
            if r:
                s.recv(65536)
                answered = True
                break
        waited = (time.monotonic() - sent) * 1000
        if not answered:
            unanswered[0] += 1
        longest[0] = max(longest[0], waited)
        s.close()
        stop.wait(0.25)


t = threading.Thread(target=run, daemon=True)
t.start()
sys.stdin.read()
stop.set()
t.join()
print("%d %d" % (int(longest[0]), unanswered[0]), flush=True)
