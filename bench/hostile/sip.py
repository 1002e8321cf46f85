#!/usr/bin/env python3
# The hostile SIP peers of scripts/bench-hostile, all from 127.0.0.1 (the P-CSCF's address) to
# the device at HOST:PORT:
#   go N               one UDP OPTIONS of Call-ID bench-go-N (the host script waits for it)
#   tcp-pipeline       one connection, --count OPTIONS back to back; --read: the answers are
#                      read (and counted), else never
#   tcp-crlf           one connection, --count keep-alive pings (CRLF CRLF), answers never read
#   tcp-bodies         64 connections, each a request announcing a 10,000,000-byte body and
#                      9,990,000 bytes of it, then silence
#   tcp-headers        64 connections, each a request line and 248 header lines of 8,000 bytes,
#                      no blank line, then silence
#   tcp-big-body       one OPTIONS with a complete 10,000,000-byte body; its answer read
#   tcp-big-bodies     --count (default 20) such OPTIONS in turn, each on a fresh connection
#                      closed once it is answered
#   tcp-sdp            20 INVITEs with 250 kB of SDP on one connection; answers read, no ACK
#   tcp-multipart      one INVITE with a multipart body nested 100,000 deep (6.9 MB)
#   udp-invites        --count INVITEs at --rate per second, never acknowledged or cancelled
#                      (--cancel-pending: those the device took and let ring are cancelled at
#                      the end)
#   udp-options        --rounds rounds of --count OPTIONS at --rate per second
# Prints "result ..." once the case is sent (what came back, counted), waits for a line on
# standard input (the caller samples the device meanwhile) and, for cases that hold
# connections, prints "held ...": how many of them the device closed meanwhile and how many
# bytes it sent on them that were never read. udp-options
# prints "round N ..." after each round and waits for a line there too; tcp-big-bodies
# prints "request N ..." after each request and waits likewise.
import argparse
import collections
import fcntl
import socket
import struct
import sys
import termios
import threading
import time

from offer import SDP

parser = argparse.ArgumentParser()
parser.add_argument("host")
parser.add_argument("port", type=int)
parser.add_argument("case")
parser.add_argument("arg", nargs="?")
parser.add_argument("--count", type=int, default=0)
parser.add_argument("--rate", type=float, default=1000.0)
parser.add_argument("--rounds", type=int, default=1)
parser.add_argument("--read", action="store_true")
parser.add_argument("--cancel-pending", action="store_true")
parser.add_argument("--send-seconds", type=float, default=60.0)
args = parser.parse_args()
HOST, PORT = args.host, args.port
TARGET = "sip:alice@%s:%d" % (HOST, PORT)


def request(method, n, transport, lport, body=b"", ctype=None, extra="", tag="h"):
    head = ("%s %s SIP/2.0\r\nVia: SIP/2.0/%s %s:%d;branch=z9hG4bK%s%d;rport\r\n"
            "Max-Forwards: 70\r\nTo: <%s>\r\nFrom: <sip:hostile@%s>;tag=%s%d\r\n"
            "Call-ID: bench-%s-%d@%s\r\nCSeq: 1 %s\r\n"
            "Contact: <sip:hostile@%s:%d;transport=%s>\r\n%s"
            % (method, TARGET, transport, HOST, lport, tag, n, TARGET, HOST, tag, n, tag, n, HOST,
               method, HOST, lport, transport.lower(), extra))
    if ctype:
        head += "Content-Type: %s\r\n" % ctype
    head += "Content-Length: %d\r\n\r\n" % len(body)
    return head.encode() + body


def tcp_state(s):
    try:
        return struct.unpack("B", s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1))[0]
    except OSError:
        return 0


ESTABLISHED = 1


def connect():
    s = socket.create_connection((HOST, PORT), timeout=10)
    return s


def send_bounded(s, data, deadline):
    """Bytes of data written before the deadline (the device may stop reading)."""
    view = memoryview(data)
    sent = 0
    while sent < len(view):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        s.settimeout(min(left, 1.0))
        try:
            sent += s.send(view[sent:sent + (1 << 20)])
        except socket.timeout:
            continue
        except OSError:
            break
    return sent


class Answers:
    """Reads SIP answers off a stream socket in a thread and counts their status codes."""

    def __init__(self, s):
        self.s = s
        self.codes = collections.Counter()
        self.lock = threading.Condition()
        self.closed = False
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        buf = b""
        self.s.settimeout(None)
        while True:
            try:
                data = self.s.recv(1 << 16)
            except OSError:
                data = b""
            if not data:
                with self.lock:
                    self.closed = True
                    self.lock.notify_all()
                return
            buf += data
            while True:
                end = buf.find(b"\r\n\r\n")
                if end < 0:
                    break
                head = buf[:end]
                length = 0
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:") or line.lower().startswith(b"l:"):
                        length = int(line.split(b":", 1)[1])
                if len(buf) < end + 4 + length:
                    break
                first = head.split(b"\r\n", 1)[0]
                buf = buf[end + 4 + length:]
                with self.lock:
                    if first.startswith(b"SIP/2.0 "):
                        self.codes[first[8:11].decode()] += 1
                    self.lock.notify_all()

    def finals(self):
        return sum(v for k, v in self.codes.items() if not k.startswith("1"))

    def wait_finals(self, count, seconds):
        deadline = time.monotonic() + seconds
        with self.lock:
            while self.finals() < count and not self.closed:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(left)
            return self.summary()

    def summary(self):
        codes = ",".join("%s:%d" % kv for kv in sorted(self.codes.items())) or "none"
        return "answers %s%s" % (codes, ", closed by the device" if self.closed else "")


def unread(s):
    try:
        return struct.unpack("i", fcntl.ioctl(s.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]
    except OSError:
        return 0


def held(socks):
    closed = sum(1 for s in socks if tcp_state(s) != ESTABLISHED)
    return "held %d connections, %d closed by the device, %d bytes from it left unread" % (
        len(socks), closed, sum(unread(s) for s in socks))


def step():
    sys.stdin.readline()


def hold_and_report(result, socks):
    print("result " + result, flush=True)
    step()
    print(held(socks), flush=True)
    for s in socks:
        s.close()


def go(n):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((HOST, 0))
    lport = s.getsockname()[1]
    msg = request("OPTIONS", n, "UDP", lport, tag="go").replace(
        b"Call-ID: bench-go-%d@%s" % (n, HOST.encode()), b"Call-ID: bench-go-%d" % n)
    s.settimeout(5)
    s.sendto(msg, (HOST, PORT))
    try:
        data = s.recv(65535)
        print("go %d: %s" % (n, data.split(b"\r\n", 1)[0].decode(errors="replace")), flush=True)
    except socket.timeout:
        print("go %d: no answer in 5 s" % n, flush=True)


def pipeline(count, ping):
    s = connect()
    lport = s.getsockname()[1]
    reader = Answers(s) if args.read else None
    if ping:
        data = b"\r\n\r\n" * count
        what = "%d pings (%d bytes)" % (count, len(data))
    else:
        data = b"".join(request("OPTIONS", i, "TCP", lport, tag="pipe") for i in range(count))
        what = "%d OPTIONS (%d bytes)" % (count, len(data))
    deadline = time.monotonic() + args.send_seconds
    sent = send_bounded(s, data, deadline)
    result = "%s, %d bytes written" % (what, sent)
    if reader:
        result += ", " + reader.wait_finals(count, 120)
        print("result " + result, flush=True)
        step()
        s.close()
    else:
        hold_and_report(result, [s])


def many(kind):
    socks = []
    deadline = time.monotonic() + args.send_seconds
    total = 0
    for i in range(64):
        try:
            s = connect()
        except OSError:
            break
        socks.append(s)
        lport = s.getsockname()[1]
        if kind == "bodies":
            head = request("MESSAGE", i, "TCP", lport, ctype="text/plain", tag="body")
            head = head.replace(b"Content-Length: 0\r\n", b"Content-Length: 10000000\r\n")
            data = head + b"b" * 9990000
        else:
            first = ("MESSAGE %s SIP/2.0\r\nVia: SIP/2.0/TCP %s:%d;branch=z9hG4bKhdr%d\r\n"
                     % (TARGET, HOST, lport, i)).encode()
            line = b"X-Hostile: " + b"h" * (8000 - 13) + b"\r\n"
            data = first + line * 248
        total += send_bounded(s, data, deadline)
    open_now = sum(1 for s in socks if tcp_state(s) == ESTABLISHED)
    hold_and_report("%d connections, %d bytes written, %d still open" % (len(socks), total, open_now),
                    socks)


def read_cases(kind):
    s = connect()
    lport = s.getsockname()[1]
    reader = Answers(s)
    if kind == "big-body":
        msgs = [request("OPTIONS", 1, "TCP", lport, body=b"B" * 10000000, ctype="text/plain",
                        tag="big")]
    elif kind == "sdp":
        pad = "".join("a=x-hostile:%06d%s\r\n" % (i, "s" * 80) for i in range(2500))
        body = (SDP + pad).encode()
        msgs = [request("INVITE", i, "TCP", lport, body=body, ctype="application/sdp", tag="sdp")
                for i in range(20)]
    else:
        depth = 100000
        parts = []
        for d in range(depth):
            parts.append("--b%d\r\nContent-Type: multipart/mixed;boundary=b%d\r\n\r\n" % (d, d + 1))
        parts.append("--b%d\r\nContent-Type: application/sdp\r\n\r\n%s" % (depth, SDP))
        for d in range(depth, -1, -1):
            parts.append("\r\n--b%d--" % d)
        body = "".join(parts).encode()
        msgs = [request("INVITE", 1, "TCP", lport, body=body, ctype="multipart/mixed;boundary=b0",
                        tag="multi")]
    data = b"".join(msgs)
    sent = send_bounded(s, data, time.monotonic() + args.send_seconds)
    result = "%d request(s), %d bytes (%d written), %s" % (
        len(msgs), len(data), sent, reader.wait_finals(len(msgs), 60))
    print("result " + result, flush=True)
    step()
    s.close()


def big_bodies(count):
    body = b"B" * 10000000
    codes = collections.Counter()
    for i in range(count):
        s = connect()
        reader = Answers(s)
        msg = request("OPTIONS", i, "TCP", s.getsockname()[1], body=body, ctype="text/plain",
                      tag="bigs")
        sent = send_bounded(s, msg, time.monotonic() + args.send_seconds)
        answer = reader.wait_finals(1, 60)
        s.close()
        codes.update(reader.codes)
        print("request %d %d bytes (%d written), %s" % (i + 1, len(msg), sent, answer), flush=True)
        step()
    print("result %d requests of %d bytes each, answers %s" % (
        count, len(msg), ",".join("%s:%d" % kv for kv in sorted(codes.items())) or "none"),
        flush=True)
    step()


class UdpAnswers:
    def __init__(self, s):
        self.s = s
        self.codes = collections.Counter()
        # INVITEs (by number) answered only provisionally so far, and those answered finally.
        self.provisional = set()
        self.final = set()
        self.lock = threading.Lock()
        self.stop = False
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        self.s.settimeout(0.2)
        while not self.stop:
            try:
                data = self.s.recv(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            if data.startswith(b"SIP/2.0 "):
                code = data[8:11].decode()
                at = data.find(b"\r\nCall-ID: bench-inv-")
                n = int(data[at + 21:data.index(b"@", at)]) if at >= 0 else None
                with self.lock:
                    self.codes[code] += 1
                    if n is not None and b" INVITE\r\n" in data:
                        (self.provisional if code.startswith("1") else self.final).add(n)

    def finals(self):
        with self.lock:
            return sum(v for k, v in self.codes.items() if not k.startswith("1"))

    def summary(self):
        with self.lock:
            return ",".join("%s:%d" % kv for kv in sorted(self.codes.items())) or "none"


def udp_flood(method, count, rate, s, lport, first):
    start = time.monotonic()
    for i in range(count):
        due = start + i / rate
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        n = first + i
        if method == "INVITE":
            msg = request("INVITE", n, "UDP", lport, body=SDP.encode(), ctype="application/sdp",
                          tag="inv")
        else:
            msg = request("OPTIONS", n, "UDP", lport, tag="opt")
        try:
            s.sendto(msg, (HOST, PORT))
        except OSError:
            pass
    return time.monotonic() - start


def udp_case(method):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    s.bind((HOST, 0))
    lport = s.getsockname()[1]
    answers = UdpAnswers(s)
    if method == "INVITE":
        took = udp_flood("INVITE", args.count, args.rate, s, lport, 0)
        time.sleep(2)
        cancelled = ""
        if args.cancel_pending:
            # The calls the device took (it rang) are cancelled, so that none is left.
            with answers.lock:
                pending = sorted(answers.provisional - answers.final)
            for n in pending:
                s.sendto(request("CANCEL", n, "UDP", lport, tag="inv"), (HOST, PORT))
            time.sleep(2)
            cancelled = ", %d ringing ones cancelled" % len(pending)
        print("result %d INVITEs in %.1f s%s, answers %s" % (
            args.count, took, cancelled, answers.summary()), flush=True)
        step()
        answers.stop = True
        return
    for r in range(args.rounds):
        before = answers.finals()
        took = udp_flood("OPTIONS", args.count, args.rate, s, lport, r * args.count)
        deadline = time.monotonic() + 10
        while answers.finals() - before < args.count and time.monotonic() < deadline:
            time.sleep(0.05)
        print("round %d %d OPTIONS in %.1f s, %d answered" % (
            r + 1, args.count, took, answers.finals() - before), flush=True)
        step()
    print("result %d rounds of %d OPTIONS, answers %s" % (args.rounds, args.count,
                                                          answers.summary()), flush=True)
    step()
    answers.stop = True


case = args.case
if case == "go":
    go(int(args.arg))
elif case == "tcp-pipeline":
    pipeline(args.count or 100000, False)
elif case == "tcp-crlf":
    pipeline(args.count or 1 << 20, True)
elif case == "tcp-bodies":
    many("bodies")
elif case == "tcp-headers":
    many("headers")
elif case in ("tcp-big-body", "tcp-sdp", "tcp-multipart"):
    read_cases(case[4:])
elif case == "tcp-big-bodies":
    big_bodies(args.count or 20)
elif case == "udp-invites":
    udp_case("INVITE")
elif case == "udp-options":
    udp_case("OPTIONS")
else:
    sys.exit("unknown case " + case)
