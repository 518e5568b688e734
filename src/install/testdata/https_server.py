#!/usr/bin/env python3
"""HTTPS server for the download tests, on 127.0.0.1 only.

Usage: https_server.py FOLDER. FOLDER holds cert.pem and key.pem and a
docroot/ tree. For a request of /P the server answers, in this order:
401 when docroot/P.auth exists (holding "user:password") and the request's
Basic credential differs; 302 to the text of docroot/P.redirect when that
exists; docroot/P with 200; else 404. Every request is logged to
requests.log as "PATH host=HOST auth=yes|no". A CONNECT proxy that tunnels
every host to this server runs beside it. The ports are written to ports.
"""
import base64
import os
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
docroot = os.path.join(folder, "docroot")
log_lock = threading.Lock()


def log(line):
    with log_lock:
        with open(os.path.join(folder, "requests.log"), "a") as f:
            f.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0].lstrip("/")
        auth = self.headers.get("Authorization")
        log("/%s host=%s auth=%s" % (path, self.headers.get("Host", ""), "yes" if auth else "no"))
        local = os.path.normpath(os.path.join(docroot, path))
        if not local.startswith(docroot + os.sep):
            return self.answer(404)
        if os.path.exists(local + ".auth"):
            want = open(local + ".auth", "rb").read().strip()
            if auth != "Basic " + base64.b64encode(want).decode():
                return self.answer(401, b"no", [("WWW-Authenticate", 'Basic realm="t"')])
        if os.path.exists(local + ".redirect"):
            target = open(local + ".redirect").read().strip()
            return self.answer(302, b"moved", [("Location", target)])
        if os.path.isfile(local):
            return self.answer(200, open(local, "rb").read())
        return self.answer(404, b"missing")


def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def proxy_client(conn, https_port):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            conn.close()
            return
        data += chunk
    target = data.split(b" ")[1].decode()
    log("CONNECT %s" % target)
    upstream = socket.create_connection(("127.0.0.1", https_port))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
    pump(conn, upstream)


def proxy_loop(listener, https_port):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=proxy_client, args=(conn, https_port), daemon=True).start()


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
https_port = server.server_address[1]

proxy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
proxy.bind(("127.0.0.1", 0))
proxy.listen(16)
threading.Thread(target=proxy_loop, args=(proxy, https_port), daemon=True).start()

tmp = os.path.join(folder, "ports.tmp")
with open(tmp, "w") as f:
    f.write("%d %d\n" % (https_port, proxy.getsockname()[1]))
os.rename(tmp, os.path.join(folder, "ports"))
server.serve_forever()
