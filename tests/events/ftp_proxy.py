#!/usr/bin/python3
"""Scripted FTP proxy for the upload tests, on loopback.

Usage: ftp_proxy.py METHOD PROXYUSER PROXYPASSWORD UPSTREAM COMMANDLOG
METHOD is the proxy method number (1 USER user@host, 2 SITE host, 3 OPEN host,
4 USER user@proxyuser@host, 5 transparent). UPSTREAM (host:port) is used by
the transparent method only; the others take the server from the login.
Every line the client sends is appended to COMMANDLOG. The proxy answers the
login itself as its method prescribes, refuses anything out of sequence,
then relays the session to the real server.
"""
import socket
import sys
import threading

from socketpump import close_both, pump

method = int(sys.argv[1])
proxy_user, proxy_password, upstream_spec, command_log = sys.argv[2:6]
log_lock = threading.Lock()


def log(line):
    with log_lock, open(command_log, "a") as f:
        f.write(line + "\n")


def split_target(spec):
    host, _, port = spec.rpartition(":")
    if not host:
        return spec, 21
    return host, int(port)


class Lines:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def readline(self):
        while b"\r\n" not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                return None
            self.buf += data
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line.decode("utf-8", "replace")

    def reply(self):
        """Reads one (possibly multi-line) FTP reply; returns its lines."""
        lines = []
        while True:
            line = self.readline()
            if line is None:
                return lines
            lines.append(line)
            if len(line) >= 4 and line[:3].isdigit() and line[3] == " ":
                return lines


def send(sock, text):
    sock.sendall((text + "\r\n").encode())


def pump_commands(src, dst, lines):
    """Client to server: every command line is logged on its way."""
    try:
        while True:
            line = lines.readline()
            if line is None:
                break
            log(line)
            dst.sendall((line + "\r\n").encode())
    except OSError:
        pass
    close_both(dst, src)


def relay(client, client_lines, upstream):
    t = threading.Thread(target=pump, args=(upstream, client), daemon=True)
    t.start()
    pump_commands(client, upstream, client_lines)
    t.join()


def open_upstream(spec):
    host, port = split_target(spec)
    up = socket.create_connection((host, port), timeout=30)
    up.settimeout(None)
    up_lines = Lines(up)
    up_lines.reply()  # banner
    return up, up_lines


def upstream_login(up, up_lines, user, password):
    send(up, "USER " + user)
    up_lines.reply()
    send(up, "PASS " + password)
    return up_lines.reply()


def session(client):
    lines = Lines(client)
    if method == 5:
        up, up_lines = open_upstream(upstream_spec)
        send(client, "220 transparent proxy ready")
        relay(client, lines, up)
        return
    send(client, "220 test proxy ready")
    user = target = None
    proxy_logged_in = False
    while True:
        line = lines.readline()
        if line is None:
            return
        log(line)
        cmd, _, arg = line.partition(" ")
        cmd = cmd.upper()
        if method in (1, 4) and cmd == "USER":
            parts = arg.split("@")
            if method == 1 and len(parts) == 2:
                user, target = parts
                send(client, "331 password please")
            elif method == 4 and len(parts) == 3 and parts[1] == proxy_user:
                user, target = parts[0], parts[2]
                send(client, "331 password please")
            else:
                send(client, "530 bad proxy user")
        elif method in (1, 4) and cmd == "PASS" and target:
            password = arg
            if method == 4:
                password, _, given_proxy_password = arg.rpartition("@")
                if given_proxy_password != proxy_password:
                    send(client, "530 bad proxy password")
                    continue
            up, up_lines = open_upstream(target)
            reply = upstream_login(up, up_lines, user, password)
            for r in reply:
                send(client, r)
            if reply and reply[-1].startswith("230"):
                relay(client, lines, up)
            return
        elif method in (2, 3) and cmd == "USER" and not proxy_logged_in:
            user = arg
            send(client, "331 proxy password please")
        elif method in (2, 3) and cmd == "PASS" and not proxy_logged_in:
            if user == proxy_user and arg == proxy_password:
                proxy_logged_in = True
                send(client, "230 proxy login ok")
            else:
                send(client, "530 bad proxy login")
        elif method in (2, 3) and proxy_logged_in and cmd == "PWD":
            send(client, '257 "/" is the proxy')
        elif proxy_logged_in and cmd == ("SITE" if method == 2 else "OPEN"):
            up, up_lines = open_upstream(arg)
            send(client, "200 connected to " + arg)
            relay(client, lines, up)
            return
        else:
            send(client, "530 out of sequence")


def serve(client):
    try:
        session(client)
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
