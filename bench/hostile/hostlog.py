#!/usr/bin/env python3
# The host's output for scripts/bench-hostile: each line cut to 1000 bytes into OUT (a copy of
# a 10 MB SIP message is one line), the length and start of every longer one into LONG. Lines
# are written as they come, so that the bench can wait for one.
import sys

out = open(sys.argv[1], "wb")
long_lines = open(sys.argv[2], "wb")
read = sys.stdin.buffer.readline
while True:
    line = read()
    if not line:
        break
    if len(line) > 1001:
        long_lines.write(b"%d %s\n" % (len(line) - 1, line[:120].rstrip(b"\n")))
        long_lines.flush()
        line = line[:1000] + b"\n"
    out.write(line)
    out.flush()
