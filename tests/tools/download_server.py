#!/usr/bin/env python3
"""Download server for the tests: serves the files of one folder over HTTPS (with a throwaway
certificate made at start, which the tests trust through SSL_CERT_FILE) and over plain HTTP.

Run as a program it writes {"https": URL, "http": URL, "cert": PATH} to --info (or the first
stdout line) and serves until stopped or --exit-after seconds. Every request is appended to
--log as one JSON line {"path", "agent"}.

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


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 and localhost; returns (cert, key) paths."""
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        if self.server.log:
            with open(self.server.log, "a") as f:
                f.write(json.dumps({"path": self.path, "agent": self.headers.get("User-Agent", "")}) + "\n")

    def file(self, name):
        path = os.path.join(self.server.folder, os.path.basename(name))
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
        self.record()
        url = urllib.parse.urlparse(self.path)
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

    def __init__(self, folder, log, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.log = log
        if context:
            self.socket = context.wrap_socket(self.socket, server_side=True)


class DownloadServer:
    """Both servers in threads of this process."""

    def __init__(self, folder, log=None, workdir=None):
        self.workdir = workdir or tempfile.mkdtemp(prefix="zh-dl-")
        self.cert, key = make_certificate(self.workdir)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert, key)
        self.secure = Server(folder, log, ctx)
        self.plain = Server(folder, log)
        self.https = "https://127.0.0.1:%d" % self.secure.server_address[1]
        self.http = "http://127.0.0.1:%d" % self.plain.server_address[1]

    def start(self):
        for s in (self.secure, self.plain):
            threading.Thread(target=s.serve_forever, daemon=True).start()
        return self

    def stop(self):
        for s in (self.secure, self.plain):
            s.shutdown()
            s.server_close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", required=True)
    ap.add_argument("--info")
    ap.add_argument("--log")
    ap.add_argument("--exit-after", type=float, default=300)
    a = ap.parse_args()
    srv = DownloadServer(a.folder, a.log, workdir=os.path.dirname(a.info) if a.info else None).start()
    info = json.dumps({"https": srv.https, "http": srv.http, "cert": srv.cert})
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
