#!/usr/bin/env python3
# The many-source flood of scripts/bench-hostile, to the device at HOST:PORT over UDP:
# --invites INVITEs and then --options OPTIONS at --rate per second, round robin from
# --sources loopback addresses other than the P-CSCF's (127.0.1.1, 127.0.1.2, ... 250 per
# third byte), never acknowledged, cancelled or retransmitted. Meanwhile, and for --after
# seconds once the flood is sent, every --every seconds the P-CSCF's address (--pcscf) sends
# an OPTIONS and then an INVITE from a new socket: the OPTIONS is answered when a final
# response comes within --limit seconds, the INVITE when any response does (the library took
# the call), a 503 (refused at the budget) counting as none; the INVITE is then cancelled and
# its failure acknowledged.
# Prints "result ..." once everything is sent and the probes are done, then waits for a line on
# standard input (the caller samples the device meanwhile). The line ends with
# "pcscf-missed N": the P-CSCF's probes that were not answered.
import argparse
import collections
import resource
import select
import socket
import sys
import threading
import time

from offer import SDP

parser = argparse.ArgumentParser()
parser.add_argument("host")
parser.add_argument("port", type=int)
parser.add_argument("--sources", type=int, default=1000)
parser.add_argument("--invites", type=int, default=50000)
parser.add_argument("--options", type=int, default=20000)
parser.add_argument("--rate", type=float, default=2000.0)
parser.add_argument("--pcscf", default="127.0.0.1")
parser.add_argument("--every", type=float, default=1.0)
parser.add_argument("--limit", type=float, default=2.0)
parser.add_argument("--after", type=float, default=10.0)
args = parser.parse_args()
HOST, PORT = args.host, args.port
TARGET = "sip:alice@%s:%d" % (HOST, PORT)


def request(method, tag, n, addr, lport, cseq_method=None, to_tag=""):
    body = SDP.encode() if method == "INVITE" else b""
    head = ("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=z9hG4bK%s%d;rport\r\n"
            "Max-Forwards: 70\r\nTo: <%s>%s\r\nFrom: <sip:hostile@%s>;tag=%s%d\r\n"
            "Call-ID: bench-%s-%d@%s\r\nCSeq: 1 %s\r\n"
            "Contact: <sip:hostile@%s:%d;transport=udp>\r\n"
            % (method, TARGET, addr, lport, tag, n, TARGET, to_tag, addr, tag, n, tag, n, addr,
               cseq_method or method, addr, lport))
    if body:
        head += "Content-Type: application/sdp\r\n"
    head += "Content-Length: %d\r\n\r\n" % len(body)
    return head.encode() + body


# One descriptor per source, and the probes' own.
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
want = args.sources + 256
if soft < want:
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard), hard))

socks = []
for i in range(args.sources):
    addr = "127.0.%d.%d" % (1 + i // 250, 1 + i % 250)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setblocking(False)
    s.bind((addr, 0))
    socks.append((s, addr, s.getsockname()[1]))

codes = collections.Counter()
lock = threading.Lock()
stop = False


def read_answers():
    poll = select.epoll()
    by_fd = {s.fileno(): s for s, _, _ in socks}
    for fd in by_fd:
        poll.register(fd, select.EPOLLIN)
    while not stop:
        for fd, _ in poll.poll(0.2):
            while True:
                try:
                    data = by_fd[fd].recv(65535)
                except OSError:
                    break
                if data.startswith(b"SIP/2.0 "):
                    kind = b"INVITE" if b" INVITE\r\n" in data else b"OPTIONS"
                    with lock:
                        codes["%s %s" % (kind.decode(), data[8:11].decode())] += 1


def status_of(data):
    return int(data[8:11]) if data.startswith(b"SIP/2.0 ") else 0


def wait_for(s, branch, deadline, accept):
    """The first response naming branch for which accept(code) holds, by the deadline."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([s], [], [], left)
        if not ready:
            return None
        try:
            data = s.recv(65535)
        except OSError:
            return None
        if branch in data and accept(status_of(data)):
            return data


probes = {"during": collections.Counter(), "after": collections.Counter()}
probe_codes = {"during": collections.Counter(), "after": collections.Counter()}
phase = "during"


def probe(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((args.pcscf, 0))
    lport = s.getsockname()[1]
    counts, seen = probes[phase], probe_codes[phase]
    try:
        # The OPTIONS: a final answer (a 503 is the budget refusing the P-CSCF: not one).
        branch = b"z9hG4bKpopt%d" % n
        s.sendto(request("OPTIONS", "popt", n, args.pcscf, lport), (HOST, PORT))
        got = wait_for(s, branch, time.monotonic() + args.limit, lambda c: c >= 200)
        counts["options"] += 1
        seen["OPTIONS %s" % (status_of(got) if got else "none")] += 1
        if got and status_of(got) != 503:
            counts["options answered"] += 1
        # The call: taken (any answer, a 100 Trying at least) within the limit, then cancelled
        # unless it was refused, and its failure acknowledged, so that it frees its session.
        branch = b"z9hG4bKpinv%d" % n
        s.sendto(request("INVITE", "pinv", n, args.pcscf, lport), (HOST, PORT))
        deadline = time.monotonic() + args.limit
        got = wait_for(s, branch, deadline, lambda c: c >= 100)
        if got and status_of(got) == 100:
            got = wait_for(s, branch, deadline, lambda c: c > 100) or got
        counts["calls"] += 1
        if not got:
            seen["INVITE none"] += 1
        else:
            if status_of(got) != 503:
                counts["calls answered"] += 1
            seen["INVITE %d" % status_of(got)] += 1
        final = got if got and status_of(got) >= 300 else None
        if not final:
            s.sendto(request("CANCEL", "pinv", n, args.pcscf, lport), (HOST, PORT))
            final = wait_for(s, branch, time.monotonic() + 2 * args.limit,
                             lambda c: c >= 300 and c != 200)
        if final:
            to = final.split(b"\r\nTo: ", 1)[1].split(b"\r\n", 1)[0]
            to_tag = ";tag=" + to.split(b";tag=", 1)[1].decode() if b";tag=" in to else ""
            s.sendto(request("ACK", "pinv", n, args.pcscf, lport, to_tag=to_tag), (HOST, PORT))
    finally:
        s.close()


def prober():
    n = 0
    next_at = time.monotonic()
    while not stop:
        now = time.monotonic()
        if now < next_at:
            time.sleep(min(0.05, next_at - now))
            continue
        n += 1
        probe(n)
        next_at += args.every


threading.Thread(target=read_answers, daemon=True).start()
probe_thread = threading.Thread(target=prober, daemon=True)
probe_thread.start()

start = time.monotonic()
total = args.invites + args.options
for i in range(total):
    due = start + i / args.rate
    now = time.monotonic()
    if due > now:
        time.sleep(due - now)
    s, addr, lport = socks[i % len(socks)]
    if i < args.invites:
        msg = request("INVITE", "inv", i, addr, lport)
    else:
        msg = request("OPTIONS", "opt", i, addr, lport)
    try:
        s.sendto(msg, (HOST, PORT))
    except OSError:
        pass
took = time.monotonic() - start
phase = "after"
time.sleep(args.after)
stop = True
probe_thread.join(timeout=3 * args.limit + 1)


def summary(counter):
    return ",".join("%s:%d" % kv for kv in sorted(counter.items())) or "none"


def probe_summary(name):
    c = probes[name]
    return "%s the flood: OPTIONS %d/%d answered, calls %d/%d answered (%s)" % (
        name, c["options answered"], c["options"], c["calls answered"], c["calls"],
        summary(probe_codes[name]))


missed = sum(probes[p]["options"] - probes[p]["options answered"] +
             probes[p]["calls"] - probes[p]["calls answered"] for p in probes)
with lock:
    answers = summary(codes)
print("result %d INVITEs and %d OPTIONS from %d addresses in %.1f s, answers %s; P-CSCF %s; %s; "
      "pcscf-missed %d" % (args.invites, args.options, len(socks), took, answers,
                           probe_summary("during"), probe_summary("after"), missed), flush=True)
sys.stdin.readline()
