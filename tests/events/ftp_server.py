#!/usr/bin/python3
"""FTP server for the upload tests (pyftpdlib, loopback).

Usage: ftp_server.py ROOT USER PASSWORD COMMANDLOG
Prints the port it listens on; appends every command verb it receives to
COMMANDLOG, one per line (never arguments: no password lands there).
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, command_log = sys.argv[1:5]
logging.basicConfig(level=logging.WARNING)


class RecordingHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(command_log, "a") as f:
            f.write(cmd + "\n")
        super().pre_process_command(line, cmd, arg)


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
RecordingHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), RecordingHandler)
print(server.address[1], flush=True)
server.serve_forever()
