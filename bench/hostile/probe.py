#!/usr/bin/env python3
# The bystander of scripts/bench-hostile: every EVERY seconds a UDP OPTIONS from a new socket
# to HOST:PORT; an answer later than LIMIT seconds (or none) makes that probe late. Runs until
# SIGTERM (or --seconds), then prints one line:
#   probes N late L worst W unanswered U
# W: the longest a probe waited for its answer, in seconds (an unanswered one until the end).
import argparse
import select
import signal
import socket
import time

parser = argparse.ArgumentParser()
parser.add_argument("host")
parser.add_argument("port", type=int)
parser.add_argument("--every", type=float, default=0.5)
parser.add_argument("--limit", type=float, default=1.0)
parser.add_argument("--seconds", type=float, default=3600.0)
args = parser.parse_args()

stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
signal.signal(signal.SIGINT, on_term)

pending = {}  # socket -> send time
probes = late = 0
worst = 0.0
end = time.monotonic() + args.seconds
next_send = time.monotonic()
while not stop and time.monotonic() < end:
    now = time.monotonic()
    if now >= next_send:
        probes += 1
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((args.host, 0))
        lport = s.getsockname()[1]
        msg = ("OPTIONS sip:alice@%s:%d SIP/2.0\r\n"
               "Via: SIP/2.0/UDP %s:%d;branch=z9hG4bKprobe%d;rport\r\n"
               "Max-Forwards: 70\r\n"
               "To: <sip:alice@%s:%d>\r\n"
               "From: <sip:probe@%s:%d>;tag=probe%d\r\n"
               "Call-ID: bench-probe-%d-%d\r\n"
               "CSeq: 1 OPTIONS\r\n"
               "Content-Length: 0\r\n\r\n"
               % (args.host, args.port, args.host, lport, probes, args.host, args.port,
                  args.host, lport, probes, lport, probes)).encode()
        try:
            s.sendto(msg, (args.host, args.port))
        except OSError:
            pass
        pending[s] = now
        next_send += args.every
    # Probes past any use are closed (and count as waiting until now).
    for s, sent in list(pending.items()):
        if now - sent > 120:
            late += 1
            worst = max(worst, now - sent)
            s.close()
            del pending[s]
    timeout = max(0.0, min(next_send - time.monotonic(), 0.1))
    try:
        ready, _, _ = select.select(list(pending), [], [], timeout)
    except InterruptedError:
        continue
    now = time.monotonic()
    for s in ready:
        try:
            data = s.recv(65535)
        except OSError:
            continue
        # A provisional answer is not the answer.
        if not data.startswith(b"SIP/2.0 ") or data[8:9] == b"1":
            continue
        waited = now - pending.pop(s)
        worst = max(worst, waited)
        if waited > args.limit:
            late += 1
        s.close()
now = time.monotonic()
unanswered = 0
for s, sent in pending.items():
    waited = now - sent
    # One sent within the limit of the end is not yet late.
    if waited > args.limit:
        unanswered += 1
        late += 1
        worst = max(worst, waited)
    s.close()
print("probes %d late %d worst %.1f unanswered %d" % (probes, late, worst, unanswered), flush=True)
