#!/usr/bin/env python3
"""A stand-in for LibreHardwareMonitor's web server on loopback.

It serves a sensor document at /data.json, and can be told at run time to answer slowly,
with an error status, or with a document cut short. Control requests
(POST /Sensor?action=Set&id=...&value=...) are recorded and answered with {"result":"ok"}
unless a refusal (a JSON reply with "result" other than "ok" and a message, which may have
several lines) or a bare status (no JSON at all) was set. An accepted value shows in the
document served from then on, as the control sensor's "Value" ("56.0 %"); "null" puts the
document's own value back.

In a test, in-process:

    with LhmServer(document) as lhm:         # starts on a free port
        lhm.url                               # "http://127.0.0.1:PORT/data.json"
        lhm.set_status(500); lhm.set_delay(5); lhm.set_broken(True); lhm.reset()
        lhm.set_refusal("first line\nsecond")  # control requests refused with this message
        lhm.set_control_status(404)           # control requests answered 404 without JSON
        lhm.sets                              # recorded control requests (SensorSet)
        lhm.set_keep_alive(True)              # answers keep the connection open, as the
                                              # real server does (default: "Connection: close")
        lhm.connections                       # connections accepted so far

As a program:

    lhm_server.py DOCUMENT.json [--port N] [--delay S] [--status N] [--broken] [--keep-alive]

prints "listening http://127.0.0.1:PORT" as its first line and serves until stopped. The
same switches can be changed while it runs with GET or POST /_control?delay=S&status=N&
broken=1&reset=1 (and refusal=TEXT, controlstatus=N, keepalive=1, 0 for normal answers); a POST to
/_control/document replaces the document with the request body.
"""
import argparse
import http.client
import json
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up before a slow answer is expected, not an error.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError, ConnectionAbortedError)):
            return
        super().handle_error(request, client_address)


class SensorSet:
    """One recorded control request: the decoded id and value, the content type, the body,
    the decoded query, the query as sent (raw_query), the time it arrived (time.monotonic())
    and whether it was accepted."""

    def __init__(self, sensor_id, value, content_type, body, query, raw_query="", at=None,
                 accepted=False):
        self.id = sensor_id
        self.value = value
        self.content_type = content_type
        self.body = body
        self.query = query
        self.raw_query = raw_query
        self.time = time.monotonic() if at is None else at
        self.accepted = accepted

    def __repr__(self):
        return "SensorSet(id=%r, value=%r)" % (self.id, self.value)


class LhmServer:
    def __init__(self, document=b"{}", host="127.0.0.1", port=0):
        self._lock = threading.Lock()
        self._document = self._as_bytes(document)
        self._delay = 0.0
        self._status = 200
        self._broken = False
        self._refusal = None
        self._control_status = None
        self._keep_alive = False
        self._open = set()
        self._originals = {}
        self.sets = []
        self.data_requests = 0
        self.connections = 0
        self._httpd = _Server((host, port), self._handler_class())
        self._thread = None

    # --- addresses ------------------------------------------------------------------------

    @property
    def port(self):
        return self._httpd.server_address[1]

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.port

    @property
    def url(self):
        return self.base_url + "/data.json"

    # --- life -----------------------------------------------------------------------------

    def start(self):
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()
        # Kept connections end with the server, as they do when the monitor quits.
        with self._lock:
            kept = list(self._open)
        for conn in kept:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        if self._thread:
            self._thread.join()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # --- behaviour, switchable while running ------------------------------------------------

    def set_document(self, document):
        with self._lock:
            self._document = self._as_bytes(document)
            self._originals = {}

    @property
    def document(self):
        """The document as it is served now (with accepted control values in it)."""
        with self._lock:
            return self._document

    def set_delay(self, seconds):
        """Every answer waits this long before its first byte."""
        with self._lock:
            self._delay = float(seconds)

    def set_status(self, status):
        """/data.json answers with this status (200 = the document)."""
        with self._lock:
            self._status = int(status)

    def set_broken(self, broken=True):
        """/data.json answers with the first half of the document."""
        with self._lock:
            self._broken = bool(broken)

    def set_refusal(self, message):
        """Control requests are answered with {"result":"error","message":...}; None accepts."""
        with self._lock:
            self._refusal = message

    def set_keep_alive(self, keep=True):
        """Answers keep the connection open for the next request (HTTP keep-alive) instead of
        closing it."""
        with self._lock:
            self._keep_alive = bool(keep)

    def set_control_status(self, status):
        """Control requests are answered with this status and a plain-text body, no JSON;
        None answers normally."""
        with self._lock:
            self._control_status = None if status is None else int(status)

    def sets_for(self, sensor_id):
        """The values of the recorded control requests for one sensor, in order."""
        with self._lock:
            return [s.value for s in self.sets if s.id == sensor_id]

    def reset(self):
        with self._lock:
            self._delay = 0.0
            self._status = 200
            self._broken = False
            self._refusal = None
            self._control_status = None
            self.sets = []
            self.data_requests = 0

    # --- internals --------------------------------------------------------------------------

    @staticmethod
    def _as_bytes(document):
        if isinstance(document, bytes):
            return document
        if isinstance(document, str):
            return document.encode("utf-8")
        return json.dumps(document).encode("utf-8")

    def _control(self, query):
        q = urllib.parse.parse_qs(query, keep_blank_values=True)
        if "reset" in q:
            self.reset()
        if "delay" in q:
            self.set_delay(q["delay"][-1])
        if "status" in q:
            self.set_status(q["status"][-1])
        if "broken" in q:
            self.set_broken(q["broken"][-1] not in ("", "0", "false"))
        if "refusal" in q:
            self.set_refusal(q["refusal"][-1] or None)
        if "controlstatus" in q:
            self.set_control_status(int(q["controlstatus"][-1] or 0) or None)
        if "keepalive" in q:
            self.set_keep_alive(q["keepalive"][-1] not in ("", "0", "false"))

    def _reflect(self, sensor_id, value):
        """Shows an accepted value in the control sensor's "Value"; called under the lock."""
        try:
            doc = json.loads(self._document)
        except ValueError:
            return
        found = []

        def walk(node):
            if isinstance(node, dict):
                if node.get("SensorId") == sensor_id:
                    found.append(node)
                for child in node.get("Children") or []:
                    walk(child)

        walk(doc)
        if not found:
            return
        for node in found:
            original = self._originals.setdefault(sensor_id, node.get("Value"))
            if value == "null":
                node["Value"] = original
            else:
                try:
                    node["Value"] = "%.1f %%" % float(value)
                except ValueError:
                    continue
        self._document = json.dumps(doc, ensure_ascii=False).encode("utf-8")

    def _handler_class(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                with server._lock:
                    server.connections += 1
                    server._open.add(self.connection)

            def finish(self):
                with server._lock:
                    server._open.discard(self.connection)
                super().finish()

            def _send(self, status, body, content_type="application/json"):
                with server._lock:
                    keep = server._keep_alive
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                if not keep:
                    self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = self.close_connection or not keep

            def _body(self):
                n = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(n) if n > 0 else b""

            def _wait(self):
                with server._lock:
                    delay = server._delay
                if delay > 0:
                    time.sleep(delay)

            def _route(self, method):
                parts = urllib.parse.urlsplit(self.path)
                body = self._body() if method == "POST" else b""
                if parts.path == "/_control":
                    server._control(parts.query)
                    return self._send(200, b"ok", "text/plain")
                if parts.path == "/_control/document" and method == "POST":
                    server.set_document(body)
                    return self._send(200, b"ok", "text/plain")
                self._wait()
                if parts.path == "/data.json" and method == "GET":
                    return self._data()
                if parts.path == "/Sensor" and method == "POST":
                    return self._sensor_set(parts.query, body)
                return self._send(404, b"not found", "text/plain")

            def _data(self):
                with server._lock:
                    server.data_requests += 1
                    status, broken, doc = server._status, server._broken, server._document
                if status != 200:
                    return self._send(status, b"error", "text/plain")
                return self._send(200, doc[: len(doc) // 2] if broken else doc)

            def _sensor_set(self, query, body):
                q = urllib.parse.parse_qs(query, keep_blank_values=True)
                first = lambda k: q.get(k, [None])[-1]
                with server._lock:
                    refusal, bare = server._refusal, server._control_status
                    accepted = first("action") == "Set" and refusal is None and bare is None
                    server.sets.append(SensorSet(first("id"), first("value"),
                                                 self.headers.get("Content-Type"), body, q,
                                                 raw_query=query, accepted=accepted))
                    if accepted:
                        server._reflect(first("id"), first("value"))
                if bare is not None:
                    phrase = http.client.responses.get(bare, "error")
                    return self._send(bare, ("%d %s" % (bare, phrase)).encode(), "text/plain")
                if first("action") != "Set":
                    reply = {"result": "error", "message": "unknown action"}
                elif refusal is not None:
                    reply = {"result": "error", "message": refusal}
                else:
                    reply = {"result": "ok"}
                return self._send(200, json.dumps(reply).encode("utf-8"))

            def do_GET(self):
                self._route("GET")

            def do_POST(self):
                self._route("POST")

        return Handler


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("document", help="sensor document served at /data.json")
    ap.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 = a free one)")
    ap.add_argument("--delay", type=float, default=0.0, help="seconds before every answer")
    ap.add_argument("--status", type=int, default=200, help="status of /data.json")
    ap.add_argument("--broken", action="store_true", help="serve the document cut in half")
    ap.add_argument("--keep-alive", action="store_true",
                    help="keep connections open between requests, as the real server does")
    args = ap.parse_args(argv)
    with open(args.document, "rb") as f:
        server = LhmServer(f.read(), port=args.port)
    server.set_delay(args.delay)
    server.set_status(args.status)
    server.set_broken(args.broken)
    server.set_keep_alive(args.keep_alive)
    print("listening " + server.base_url, flush=True)
    try:
        server._httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server._httpd.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
