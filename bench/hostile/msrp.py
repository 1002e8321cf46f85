#!/usr/bin/env python3
# The hostile MSRP peer of scripts/bench-hostile: listens on 127.0.0.1:PORT (the path the SIP
# peer's answer names), takes the device's connection and its first SEND, then plays MODE:
#   range      a 4-byte SEND whose Byte-Range start is 2^63-2 with an open end ("*/*"), then
#              (if the connection is still up) one whose end and total are 2^63-1
#   sparse     54 one-byte chunks at offset 10,000,000, each of a new Message-ID
#   partial    10,000 Message-IDs, a first 100-byte chunk of each and nothing more
#   long-body  a chunk "1-10/100" carrying 50 bytes
#   silent     the first SEND is never answered (nor anything after it)
# Every SEND of the device is answered 200 (but in silent mode). Prints "ready ..." once the
# session is open and waits for a line on standard input; then plays the mode and prints
# "result ...": what came back (each answer's status, counted). It then holds the connection
# until a line (or the end) of standard input and prints "held ...": the device's requests and
# whether it closed the connection meanwhile, and when.
import argparse
import collections
import socket
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("port", type=int)
parser.add_argument("mode", choices=["range", "sparse", "partial", "long-body", "silent"])
parser.add_argument("--accept-seconds", type=float, default=60.0)
args = parser.parse_args()

OUR_PATH = "msrp://127.0.0.1:%d/hostile;tcp" % args.port

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", args.port))
listener.listen(4)
listener.settimeout(args.accept_seconds)
try:
    conn, _ = listener.accept()
except socket.timeout:
    print("ready none: the device never connected", flush=True)
    sys.exit(1)
accepted = time.monotonic()
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

lock = threading.Lock()
statuses = {}  # our transaction id -> status code
got_answer = threading.Condition(lock)
first_send = threading.Event()
device_path = [None]
requests_seen = collections.Counter()
closed_at = [None]
send_lock = threading.Lock()


def send(data):
    with send_lock:
        conn.sendall(data)


def header(head, name):
    for line in head.split("\r\n")[1:]:
        if line.lower().startswith(name.lower() + ":"):
            return line.split(":", 1)[1].strip()
    return None


def reader():
    buf = b""
    while True:
        try:
            data = conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            with lock:
                closed_at[0] = time.monotonic() - accepted
                got_answer.notify_all()
            return
        buf += data
        while True:
            eol = buf.find(b"\r\n")
            if eol < 0:
                break
            first = buf[:eol].decode(errors="replace").split(" ")
            if len(first) < 3 or first[0] != "MSRP":
                # Not MSRP: nothing more to make of this stream.
                buf = b""
                break
            tid = first[1]
            end = buf.find(("\r\n-------%s" % tid).encode(), eol)
            if end < 0 or len(buf) < end + 12 + len(tid):
                break
            stop = buf.find(b"\r\n", end + 2)
            if stop < 0:
                break
            message = buf[:stop + 2]
            buf = buf[stop + 2:]
            head = message.split(b"\r\n\r\n", 1)[0].decode(errors="replace")
            if first[2].isdigit():
                with lock:
                    statuses[tid] = int(first[2])
                    got_answer.notify_all()
                continue
            method = first[2]
            requests_seen[method] += 1
            if method == "SEND":
                if device_path[0] is None:
                    device_path[0] = header(head, "From-Path")
                if args.mode != "silent":
                    send(("MSRP %s 200 OK\r\nTo-Path: %s\r\nFrom-Path: %s\r\n-------%s$\r\n"
                          % (tid, header(head, "From-Path"), OUR_PATH, tid)).encode())
                first_send.set()


threading.Thread(target=reader, daemon=True).start()
if not first_send.wait(30):
    print("ready none: no SEND came", flush=True)
    sys.exit(1)
print("ready device-path %s" % device_path[0], flush=True)
# The caller samples the device's idle state, then starts the case.
sys.stdin.readline()

counter = [0]


def chunk(message_id, byte_range, body, flag):
    counter[0] += 1
    tid = "h%d" % counter[0]
    text = ("MSRP %s SEND\r\nTo-Path: %s\r\nFrom-Path: %s\r\nMessage-ID: %s\r\n"
            "Byte-Range: %s\r\nContent-Type: message/cpim\r\n\r\n"
            % (tid, device_path[0], OUR_PATH, message_id, byte_range)).encode()
    return tid, text + body + ("\r\n-------%s%s\r\n" % (tid, flag)).encode()


def answers(tids, seconds):
    """The status of each of tids once all came, the device closed, or seconds passed."""
    deadline = time.monotonic() + seconds
    with lock:
        while closed_at[0] is None and not all(t in statuses for t in tids):
            left = deadline - time.monotonic()
            if left <= 0:
                break
            got_answer.wait(left)
        return [statuses.get(t) for t in tids]


def summary(codes):
    count = collections.Counter("none" if c is None else str(c) for c in codes)
    return ",".join("%s:%d" % kv for kv in sorted(count.items()))


def deliver(tids_and_texts):
    try:
        for _, text in tids_and_texts:
            send(text)
    except OSError as e:
        return "send failed (%s)" % e.__class__.__name__
    return "sent"


result = ""
if args.mode == "range":
    parts = []
    for byte_range in ("9223372036854775806-*/*",
                       "9223372036854775806-9223372036854775807/9223372036854775807"):
        if closed_at[0] is not None:
            parts.append("%s: not sent, connection closed" % byte_range)
            continue
        tid, text = chunk("hostile-range-%d" % counter[0], byte_range, b"abcd", "$")
        sent = deliver([(tid, text)])
        code = answers([tid], 5)[0]
        parts.append("%s: %s, answer %s" % (byte_range, sent, code if code else
                                             ("none, connection closed" if closed_at[0] is not None
                                              else "none in 5 s")))
    result = "; ".join(parts)
elif args.mode == "sparse":
    batch = [chunk("hostile-sparse-%d" % i, "10000000-10000000/*", b"x", "+") for i in range(54)]
    sent = deliver(batch)
    result = "54 chunks %s, answers %s" % (sent, summary(answers([t for t, _ in batch], 30)))
elif args.mode == "partial":
    batch = [chunk("hostile-partial-%d" % i, "1-100/*", b"p" * 100, "+") for i in range(10000)]
    sent = deliver(batch)
    result = "10000 chunks %s, answers %s" % (sent, summary(answers([t for t, _ in batch], 90)))
elif args.mode == "long-body":
    tid, text = chunk("hostile-long", "1-10/100", b"L" * 50, "+")
    sent = deliver([(tid, text)])
    result = "1-10/100 with 50 bytes %s, answer %s" % (sent, answers([tid], 10)[0])
else:
    result = "first SEND held unanswered"
with lock:
    closed = closed_at[0]
print("result %s%s" % (result, "" if closed is None else "; device closed at %.1f s" % closed),
      flush=True)

sys.stdin.readline()
with lock:
    closed = closed_at[0]
seen = ",".join("%s:%d" % kv for kv in sorted(requests_seen.items()))
print("held %.1f s, device requests %s, %s" % (
    time.monotonic() - accepted, seen or "none",
    "open" if closed is None else "device closed at %.1f s" % closed), flush=True)
conn.close()
