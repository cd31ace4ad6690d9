#!/usr/bin/python3
"""FTP server for the upload tests (pyftpdlib, loopback).

Usage: ftp_server.py ROOT USER PASSWORD COMMANDLOG [tls CERTDIR]
With tls it offers explicit TLS (AUTH TLS, PROT P) without requiring it,
using a certificate signed by a fresh authority, CERTDIR/ca.pem, made before
listening. Prints the port it listens on; appends every command verb it
receives to COMMANDLOG, one per line (never arguments: no password lands
there), followed by " tls" when the control connection was encrypted and,
for STOR, " prot" when the data connection is to be encrypted too.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, command_log = sys.argv[1:5]
tls = len(sys.argv) > 6 and sys.argv[5] == "tls"
logging.basicConfig(level=logging.WARNING)


class HandshakingDTPHandler(TLS_DTPHandler):
    # This pyftpdlib leaves a data connection unread until its transfer
    # starts and closes it when it turns readable earlier, so a client that
    # begins the TLS handshake at connect time (libcurl does) is reset.
    def readable(self):
        return self._ssl_accepting or super().readable()


class RecordingHandler(TLS_FTPHandler if tls else FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        entry = cmd
        if getattr(self, "_ssl_established", False):
            entry += " tls"
            if cmd == "STOR" and self._prot:
                entry += " prot"
        with open(command_log, "a") as f:
            f.write(entry + "\n")
        super().pre_process_command(line, cmd, arg)


if tls:
    import tls_certificates
    paths = tls_certificates.make(sys.argv[6])
    RecordingHandler.certfile = paths["server.pem"]
    RecordingHandler.keyfile = paths["server.key"]
    RecordingHandler.dtp_handler = HandshakingDTPHandler

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
RecordingHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), RecordingHandler)
print(server.address[1], flush=True)
server.serve_forever()
