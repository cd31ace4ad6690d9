#!/usr/bin/python3
"""HTTP proxy that only tunnels (CONNECT), for the FTP upload tests.

Usage: http_connect_proxy.py PROXYUSER PROXYPASSWORD LOG
Prints its port; requires Basic proxy authentication; appends each
request line ("CONNECT host:port HTTP/1.1") to LOG.
"""
import base64
import socket
import sys
import threading

from socketpump import pump

proxy_user, proxy_password, log_file = sys.argv[1:4]
expected = "Basic " + base64.b64encode(("%s:%s" % (proxy_user, proxy_password)).encode()).decode()
log_lock = threading.Lock()


def serve(client):
    try:
        head = b""
        while b"\r\n\r\n" not in head:
            data = client.recv(4096)
            if not data:
                return
            head += data
        head, _, rest = head.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        request = lines[0]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        with log_lock, open(log_file, "a") as f:
            f.write(request + "\n")
        verb, target, _ = request.split(" ", 2)
        if verb != "CONNECT":
            client.sendall(b"HTTP/1.1 405 Only CONNECT\r\n\r\n")
            return
        if headers.get("proxy-authorization") != expected:
            client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                           b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = target.rpartition(":")
        up = socket.create_connection((host, int(port)), timeout=30)
        up.settimeout(None)
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if rest:
            up.sendall(rest)
        t = threading.Thread(target=pump, args=(up, client), daemon=True)
        t.start()
        pump(client, up)
        t.join()
    except OSError:
        pass
    finally:
        client.close()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
