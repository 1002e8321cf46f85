#!/usr/bin/env python3
# The peer of scripts/bench-connections: opens N plain TCP connections to HOST:PORT, one
# after the other, holds them HOLD seconds, writes half a SIP request on the first HALF of
# them, then closes them all.
# Prints one line per phase ("opened N refused R", "wrote W", "closed C") and waits for a line
# on standard input between phases when --steps is given, so that the caller can sample the
# library in between.
import argparse
import resource
import socket
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("host")
parser.add_argument("port", type=int)
parser.add_argument("count", type=int)
parser.add_argument("--hold", type=float, default=10.0)
parser.add_argument("--half", type=int, default=100)
parser.add_argument("--steps", action="store_true")
args = parser.parse_args()

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
want = min(hard, args.count + 64)
if soft < want:
    resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))


def step(line):
    print(line, flush=True)
    if args.steps:
        sys.stdin.readline()


# One connection after the other, as a listener takes them; the opening ends after 60 s or
# ten connections in a row that were not taken within a second. One the listener took and
# reset at once (its connect may already see the reset) counts as opened.
socks = []
reset = 0
refused = 0
missed = 0
deadline = time.monotonic() + 60
for _ in range(args.count):
    if time.monotonic() > deadline or missed >= 10:
        break
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(1.0)
    try:
        s.connect((args.host, args.port))
        socks.append(s)
        missed = 0
    except ConnectionResetError:
        reset += 1
        missed = 0
        s.close()
    except OSError:
        refused += 1
        missed += 1
        s.close()
step("opened %d reset %d refused %d" % (len(socks) + reset, reset, refused))

request = (b"OPTIONS sip:alice@%s:%d SIP/2.0\r\nVia: SIP/2.0/TCP %s:9;branch=z9hG4bK"
           % (args.host.encode(), args.port, args.host.encode()))
time.sleep(args.hold / 2)
wrote = 0
for s in socks[: args.half]:
    try:
        s.send(request)
        wrote += 1
    except OSError:
        pass
time.sleep(args.hold / 2)
step("wrote %d" % wrote)

for s in socks:
    s.close()
step("closed %d" % len(socks))
