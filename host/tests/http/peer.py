#!/usr/bin/env python3
"""Loopback test peer for the HTTP service's tests.

Starts two plain servers and one TLS server (self-signed certificate made here
with openssl), prints one line "READY <plain> <plain2> <tls> <cert>" and serves
until killed. Routes:
  /echo...                 the request as JSON: method, path, headers, body (base64)
  http://...               same, for requests that reach us as a proxy; to the host
                           proxy-auth.invalid: 407, the proxy asks for credentials
  CONNECT host:port        a tunnel to that port on loopback, whatever the host (the
                           peer stands for the whole network); proxy-auth.invalid: 407
  /chain/<n>               302 to /chain/<n-1> until 0, then "end"
  /redirect?status=&to=    redirect with that status to that address
  /cookie/set              sets a lasting cookie and a session cookie
  /chunked                 chunked body "alpha-beta-gamma" in three pieces
  /slow-body               one piece, then waits (until the client leaves)
  /broken-body             promises 100 bytes, sends 10 and closes
  /hang                    never answers
  /trickle                 chunked "0123456789", one digit every 0.1 s
  /peer-port               the client's port: the same for requests on one connection
  /status/<code>           that status, no body
"""
import base64, json, os, select, socket, ssl, subprocess, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def handle_any(self):
        body = self._body()
        parts = urlsplit(self.path)
        path, query = parts.path, parse_qs(parts.query)
        if self.path.startswith("http://") and parts.hostname == "proxy-auth.invalid":
            self._send(407, b"credentials wanted", [("Proxy-Authenticate", 'Basic realm="museum"')])
        elif self.path.startswith("http://") or path.startswith("/echo"):
            echo = {
                "method": self.command,
                "path": self.path,
                "headers": [[k.lower(), v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode(),
            }
            extra = [("X-Label", "\u00e9t\u00e9")] if path == "/echo/latin1" else []
            self._send(200, json.dumps(echo).encode(), [("Content-Type", "application/json")] + extra)
        elif path.startswith("/chain/"):
            n = int(path.rsplit("/", 1)[1])
            if n > 0:
                self._send(302, b"", [("Location", "/chain/%d" % (n - 1))])
            else:
                self._send(200, b"end")
        elif path == "/redirect":
            self._send(int(query["status"][0]), b"moved", [("Location", query["to"][0])])
        elif path == "/cookie/set":
            self._send(200, b"ok", [("Set-Cookie", "sid=abc123; Max-Age=3600; Path=/"),
                                    ("Set-Cookie", "visit=1; Path=/")])
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"alpha-", b"beta-", b"gamma"):
                self._chunk(piece)
                time.sleep(0.05)
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/slow-body":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self._chunk(b"first")
            self._wait_for_close()
        elif path == "/broken-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"only ten!!")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/trickle":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for digit in b"0123456789":
                self._chunk(bytes([digit]))
                time.sleep(0.1)
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/peer-port":
            self._send(200, str(self.client_address[1]).encode())
        elif path == "/hang":
            self._wait_for_close()
        elif path.startswith("/status/"):
            self._send(int(path.rsplit("/", 1)[1]))
        else:
            self._send(404, b"not found")

    def do_CONNECT(self):
        host, _, port = self.path.rpartition(":")
        if host == "proxy-auth.invalid":
            self._send(407, b"", [("Proxy-Authenticate", 'Basic realm="museum"')])
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)))
        except (OSError, ValueError):
            self._send(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        ends = [self.connection, upstream]
        try:
            while True:
                readable, _, _ = select.select(ends, [], [], 60)
                if not readable:
                    break
                for end in readable:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()

    def _wait_for_close(self):
        # Ends when the client goes away (or after a minute, as a safety net).
        self.connection.settimeout(60)
        try:
            self.connection.recv(1)
        except OSError:
            pass
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = handle_any


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    workdir = sys.argv[1]
    cert, key = os.path.join(workdir, "peer-cert.pem"), os.path.join(workdir, "peer-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:tunnelled.invalid"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain2 = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for s in (plain, plain2, secure):
        s.daemon_threads = True
        serve(s)
    print("READY %d %d %d %s" % (plain.server_port, plain2.server_port, secure.server_port, cert), flush=True)
    # Leave with the test program, even when it could not stop us itself.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
