#!/usr/bin/env python3
"""Download server for the tests: serves the files of one folder over HTTPS and over plain HTTP.

The HTTPS certificate is made at start for 127.0.0.1 and localhost and signed by a test
authority: a throwaway one, or the one kept in --ca (made there on first use), which a test
prefix of Wine can trust once for all runs. The tests on Linux trust the authority through
SSL_CERT_FILE. A second HTTPS address ("untrusted") serves the same with a self-signed
certificate that nobody trusts.

Run as a program it writes {"https": URL, "http": URL, "untrusted": URL, "cert": PATH} to
--info (or the first stdout line) and serves until stopped or --exit-after seconds. Every
request is appended to --log as one JSON line {"path", "agent"}.

With --shared the server serves many clients at once (the test programs under Wine, which
cannot start it themselves): the first part of each path names a client folder under --folder,
served as that client's own server: /CLIENT/files/NAME is CLIENT/files/NAME, and its requests go
to CLIENT/requests.jsonl.

Paths:
  /files/NAME              the file NAME of the folder (404 when missing)
  /status/CODE             an empty answer with that status
  /redirect/N?to=URL       a 302 to URL (N only makes the path unique)
  /relative/NAME           a 302 to the relative address "../files/NAME"
  /slow/NAME               the headers at once, then one byte a second
  /cut/NAME                announces the whole file, sends half, closes
  /silent                  accepts and never answers
"""
import argparse
import fcntl
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


# Wine matches the host name only against DNS names, also for an address.
SERVER_NAMES = "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_authority(folder):
    """The test authority kept in folder, made there when missing; returns (cert, key) paths.
    Several test programs may ask at once: the first makes it under a lock."""
    os.makedirs(folder, exist_ok=True)
    cert = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "ca-key.pem")
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(cert):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                    "-subj", "/CN=Zentrova Helmsdeck test authority",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                    "-keyout", key + ".tmp", "-out", cert + ".tmp")
            os.replace(key + ".tmp", key)
            os.replace(cert + ".tmp", cert)
    return cert, key


def make_certificate(folder, ca_folder=None):
    """The server's certificate for 127.0.0.1 and localhost, signed by the test authority in
    ca_folder (a throwaway one in folder when None); returns (authority, cert, key) paths."""
    ca, ca_key = make_authority(ca_folder or os.path.join(folder, "ca"))
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    request = os.path.join(folder, "cert.csr")
    ext = os.path.join(folder, "cert.ext")
    with open(ext, "w") as f:
        f.write(SERVER_NAMES + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", request)
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-set_serial",
            str(int.from_bytes(os.urandom(8), "big")), "-days", "2", "-extfile", ext, "-out", cert)
    return ca, cert, key


def make_untrusted(folder):
    """A self-signed certificate for 127.0.0.1 that no test trusts; returns (cert, key) paths."""
    cert = os.path.join(folder, "untrusted.pem")
    key = os.path.join(folder, "untrusted-key.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", SERVER_NAMES, "-keyout", key, "-out", cert)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def client(self, path):
        """(folder, log, rest of the path) of the request's client."""
        if not self.server.shared:
            return self.server.folder, self.server.log, path
        parts = path.lstrip("/").split("/", 1)
        home = os.path.join(self.server.folder, os.path.basename(parts[0]))
        return os.path.join(home, "files"), os.path.join(home, "requests.jsonl"), "/" + (parts[1] if len(parts) > 1 else "")

    def record(self, log):
        if log and os.path.isdir(os.path.dirname(log)):
            with open(log, "a") as f:
                f.write(json.dumps({"path": self.path, "agent": self.headers.get("User-Agent", "")}) + "\n")

    def file(self, name):
        path = os.path.join(self.folder, os.path.basename(name))
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.folder, log, path = self.client(self.path)
        self.record(log)
        url = urllib.parse.urlparse(path)
        parts = url.path.strip("/").split("/", 1)
        kind, arg = parts[0], parts[1] if len(parts) > 1 else ""
        if kind == "files":
            data = self.file(arg)
            return self.answer(404, b"not found\n") if data is None else self.answer(200, data)
        if kind == "status":
            return self.answer(int(arg))
        if kind == "redirect":
            to = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            return self.answer(302, headers=[("Location", to)])
        if kind == "relative":
            return self.answer(302, headers=[("Location", "../files/" + arg)])
        if kind == "slow":
            data = self.file(arg) or b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(1)
            return
        if kind == "cut":
            data = self.file(arg) or b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if kind == "silent":
            time.sleep(600)
            return
        self.answer(404, b"not found\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, folder, log, context=None, shared=False):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.log = log
        self.shared = shared
        if context:
            self.socket = context.wrap_socket(self.socket, server_side=True)


class DownloadServer:
    """The servers in threads of this process."""

    def __init__(self, folder, log=None, workdir=None, ca=None, shared=False):
        self.workdir = workdir or tempfile.mkdtemp(prefix="zh-dl-")
        self.cert, cert, key = make_certificate(self.workdir, ca)
        self.secure = Server(folder, log, self.context(cert, key), shared)
        self.other = Server(folder, log, self.context(*make_untrusted(self.workdir)), shared)
        self.plain = Server(folder, log, None, shared)
        self.https = "https://127.0.0.1:%d" % self.secure.server_address[1]
        self.untrusted = "https://127.0.0.1:%d" % self.other.server_address[1]
        self.http = "http://127.0.0.1:%d" % self.plain.server_address[1]

    @staticmethod
    def context(cert, key):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        return ctx

    def start(self):
        for s in (self.secure, self.other, self.plain):
            threading.Thread(target=s.serve_forever, daemon=True).start()
        return self

    def stop(self):
        for s in (self.secure, self.other, self.plain):
            s.shutdown()
            s.server_close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", required=True)
    ap.add_argument("--info")
    ap.add_argument("--log")
    ap.add_argument("--ca", help="folder of the test authority to keep (a throwaway one when missing)")
    ap.add_argument("--shared", action="store_true", help="serve one client per folder under --folder")
    ap.add_argument("--exit-after", type=float, default=300)
    a = ap.parse_args()
    srv = DownloadServer(a.folder, a.log, workdir=os.path.dirname(a.info) if a.info else None, ca=a.ca,
                         shared=a.shared).start()
    info = json.dumps({"https": srv.https, "http": srv.http, "untrusted": srv.untrusted, "cert": srv.cert,
                       "pid": os.getpid()})
    if a.info:
        with open(a.info + ".tmp", "w") as f:
            f.write(info)
        os.replace(a.info + ".tmp", a.info)
    else:
        print(info, flush=True)
    time.sleep(a.exit_after)
    srv.stop()


if __name__ == "__main__":
    sys.exit(main())
