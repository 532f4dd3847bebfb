#!/usr/bin/env python3
"""A small web service on loopback for the web tests.

usage: http_server.py ROOT [--tls CERT KEY]

Prints "PORT PID" on its first line, then serves until killed:
  GET /stall...            waits 60 s before answering (a stalled service)
  GET /redirect/PATH       302 to /PATH
  GET /status/NNN          answers with status NNN
  GET /drip                a byte every 50 ms, never finished
  GET /endless             a document that never ends (no length, sent
                           until the client goes away)
  GET or POST /moved/NNN/URL
                           answers status NNN with Location URL (a POST's
                           body is read first)
  POST /close-after-read...
                           reads the whole body, then closes the connection
                           without answering
  GET /PATH                the file ROOT/PATH (404 when missing)
  POST /php-bin/app_feedback.php
                           parses the multipart body with Python's own
                           parser and writes ROOT/last_post.json (every part
                           in order: name, filename, content type, value);
                           answers ROOT/post_reply.txt when it exists, else
                           "Script Completed".
Every request line is appended to ROOT/requests.log with its User-Agent
and Accept headers.
"""
import email.parser
import email.policy
import http.server
import json
import os
import ssl
import sys
import time


ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write("%s %s | %s | %s\n" % (self.command, self.path, self.headers.get("User-Agent", ""),
                                            self.headers.get("Accept", "")))

    def answer(self, status, body, content_type="text/plain", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def moved(self):
        """Answers /moved/NNN/URL with status NNN and Location URL."""
        status, target = self.path[len("/moved/"):].split("/", 1)
        return self.answer(int(status), b"moved", extra={"Location": target})

    def do_GET(self):
        self.note()
        if self.path.startswith("/moved/"):
            return self.moved()
        if self.path.startswith("/endless"):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            line = b"1.09 " * 200 + b"\n"
            try:
                while True:
                    self.wfile.write(line)
            except OSError:
                pass
            self.close_connection = True
            return
        if self.path.startswith("/stall"):
            time.sleep(60)
            return self.answer(200, b"late")
        if self.path.startswith("/drip"):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"1")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
            return
        if self.path.startswith("/redirect/"):
            return self.answer(302, b"", extra={"Location": "/" + self.path[len("/redirect/"):]})
        if self.path.startswith("/status/"):
            return self.answer(int(self.path[len("/status/"):]), b"status page")
        path = os.path.join(ROOT, self.path.lstrip("/"))
        if self.path == "/":
            return self.answer(200, b"<html>service</html>", "text/html")
        if not os.path.isfile(path):
            return self.answer(404, b"not found")
        with open(path, "rb") as f:
            return self.answer(200, f.read())

    def do_POST(self):
        self.note()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path.startswith("/moved/"):
            return self.moved()
        if self.path.startswith("/close-after-read"):
            self.close_connection = True
            return
        head = ("Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")).encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        parts = []
        if message.is_multipart():
            for part in message.iter_parts():
                payload = part.get_payload(decode=True) or b""
                parts.append({
                    "name": part.get_param("name", header="content-disposition"),
                    "filename": part.get_filename(),
                    "type": part.get_content_type(),
                    "value": payload.decode("latin-1"),
                })
        with open(os.path.join(ROOT, "last_post.json"), "w") as f:
            json.dump({"path": self.path, "parts": parts}, f)
        if self.path.startswith("/stall"):
            time.sleep(60)
        reply_path = os.path.join(ROOT, "post_reply.txt")
        reply = open(reply_path, "rb").read() if os.path.exists(reply_path) else b"<html>Script Completed</html>"
        self.answer(200, reply, "text/html")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) >= 5 and sys.argv[2] == "--tls":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("%d %d" % (server.server_address[1], os.getpid()), flush=True)
server.serve_forever()
