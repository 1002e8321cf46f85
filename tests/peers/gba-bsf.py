#!/usr/bin/env python3
"""BSF stand-in for the GBA tests, over HTTPS, with the XCAP server (NAF) behind it.

GET / is the BSF: without credentials it challenges with nonce = Base64(RAND || AUTN) and
AKAv1-MD5; with AUTS it checks the AUTS and challenges again with the second AUTN; otherwise it
checks the AKAv1-MD5 digest over RES and answers the B-TID and the key lifetime. Any other path
is the NAF: it challenges with its own realm and accepts the digest under the B-TID and the NAF
key. A wrong answer gets 403. Every request is written, one line each, to the log file.
"""
import argparse
import base64
import hashlib
import http.server
import ssl
import sys


def parse_auth(value):
    """The auth-params of an Authorization value: token or quoted-string values."""
    params = {}
    text = value.strip()
    if text[:7].lower() == "digest ":
        text = text[7:]
    i, n = 0, len(text)
    while i < n:
        while i < n and text[i] in " \t,":
            i += 1
        start = i
        while i < n and text[i] not in "= \t,":
            i += 1
        name = text[start:i].lower()
        while i < n and text[i] in " \t":
            i += 1
        if i >= n or text[i] != "=":
            break
        i += 1
        while i < n and text[i] in " \t":
            i += 1
        if i < n and text[i] == '"':
            i += 1
            out = []
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n:
                    i += 1
                out.append(text[i])
                i += 1
            i += 1
            params[name] = "".join(out)
        else:
            start = i
            while i < n and text[i] not in " \t,":
                i += 1
            params[name] = text[start:i]
    return params


def md5(data):
    return hashlib.md5(data).hexdigest()


def digest(ha1, method, params):
    ha2 = md5((method + ":" + params.get("uri", "")).encode())
    if params.get("qop"):
        tail = ":".join([params.get("nonce", ""), params.get("nc", ""), params.get("cnonce", ""),
                         params["qop"], ha2])
    else:
        tail = params.get("nonce", "") + ":" + ha2
    return md5((ha1 + ":" + tail).encode())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--realm", required=True)
    ap.add_argument("--impi", required=True)
    ap.add_argument("--rand", required=True)
    ap.add_argument("--autn", required=True)
    ap.add_argument("--autn2", default="")
    ap.add_argument("--auts", default="", help="the AUTS the device must send, hex")
    ap.add_argument("--res", required=True)
    ap.add_argument("--btid", required=True)
    ap.add_argument("--lifetime", required=True)
    ap.add_argument("--naf-realm", required=True)
    ap.add_argument("--naf-key", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    rand = bytes.fromhex(args.rand)
    res = bytes.fromhex(args.res)
    state = {"nonce": base64.b64encode(rand + bytes.fromhex(args.autn)).decode()}
    log = open(args.log, "a", buffering=1)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def reply(self, code, headers=(), body=b""):
            self.send_response(code)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def challenge_bsf(self):
            self.reply(401, [("WWW-Authenticate", 'Digest realm="%s", nonce="%s", algorithm=AKAv1-MD5, qop="auth"'
                              % (args.realm, state["nonce"]))])

        def bsf(self, auth):
            if not auth.get("nonce"):
                self.challenge_bsf()
                return "challenge"
            if auth.get("auts"):
                if not args.autn2 or base64.b64decode(auth["auts"]).hex() != args.auts.lower():
                    self.reply(403)
                    return "wrong auts"
                state["nonce"] = base64.b64encode(rand + bytes.fromhex(args.autn2)).decode()
                self.challenge_bsf()
                return "resynchronised"
            ha1 = md5(("%s:%s:" % (args.impi, args.realm)).encode() + res)
            if (auth.get("username") != args.impi or auth.get("nonce") != state["nonce"]
                    or auth.get("algorithm", "").lower() != "akav1-md5"
                    or auth.get("response") != digest(ha1, "GET", auth)):
                self.reply(403)
                return "wrong response"
            body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                    "<BootstrappingInfo xmlns=\"uri:3gpp-gba\"><btid>%s</btid><lifetime>%s</lifetime>"
                    "</BootstrappingInfo>" % (args.btid, args.lifetime)).encode()
            self.reply(200, [("Content-Type", "application/vnd.3gpp.bsf+xml")], body)
            return "bootstrapped"

        def naf(self, auth, method):
            if not auth:
                self.reply(401, [("WWW-Authenticate", 'Digest realm="%s", nonce="nafnonce", qop="auth", '
                                  'algorithm=MD5' % args.naf_realm)])
                return "challenge"
            ha1 = md5(("%s:%s:%s" % (args.btid, args.naf_realm, args.naf_key)).encode())
            if auth.get("username") != args.btid or auth.get("response") != digest(ha1, method, auth):
                self.reply(403)
                return "wrong response"
            body = (b"<?xml version=\"1.0\" encoding=\"UTF-8\"?><simservs xmlns=\"http://uri.etsi.org/ngn/params/"
                    b"xml/simservs/xcap\"><communication-waiting active=\"true\"/></simservs>")
            self.reply(200, [("Content-Type", "application/xcap-el+xml"), ("ETag", '"gba-1"')], body)
            return "served"

        def handle_any(self, method):
            length = int(self.headers.get("Content-Length", "0") or 0)
            if length:
                self.rfile.read(length)
            auth = parse_auth(self.headers.get("Authorization", ""))
            if self.path == "/":
                outcome = self.bsf(auth)
            else:
                outcome = self.naf(auth, method)
            fields = " ".join("%s=%s" % (k, auth[k]) for k in sorted(auth))
            log.write("%s %s %s | %s\n" % (method, self.path, outcome, fields))

        def do_GET(self):
            self.handle_any("GET")

        def do_PUT(self):
            self.handle_any("PUT")

    server = http.server.HTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("listening %d\n" % args.port)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
