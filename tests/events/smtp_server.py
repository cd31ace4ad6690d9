#!/usr/bin/python3
"""SMTP server for the e-mail tests (aiosmtpd, loopback, AUTH LOGIN).

Usage: smtp_server.py OUTDIR LOGIN PASSWORD [plain|starttls|implicit]
plain (the default) offers no TLS; starttls offers STARTTLS; implicit speaks
TLS from the first byte. The TLS modes make a certificate signed by a fresh
authority, OUTDIR/ca.pem, before listening. Logins are accepted with or
without TLS, so the log shows what the client chose.
Prints the port it listens on, then records every connection and every
login attempt ("auth tls" or "auth plain": never the credentials) in
OUTDIR/connections.log and every message as OUTDIR/msg-N.eml (raw),
OUTDIR/msg-N.jpg (the decoded image/jpeg attachment) and OUTDIR/msg-N.json
(envelope, authentication and the message as Python's e-mail parser reads
it; written last, by rename).
"""
import asyncio
import email
import email.policy
import json
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, TLSSetupException

import tls_certificates

outdir, login, password = sys.argv[1:4]
mode = sys.argv[4] if len(sys.argv) > 4 else "plain"
count = 0


class QuietRefusedHandshakes(logging.Filter):
    # A client refusing the certificate is what some tests are about: no
    # traceback for it on the test's output.
    def filter(self, record):
        return not (record.exc_info and isinstance(record.exc_info[1], TLSSetupException))


logging.getLogger("mail.log").addFilter(QuietRefusedHandshakes())


def encrypted(server):
    return server.transport.get_extra_info("ssl_object") is not None


def record(line):
    with open(os.path.join(outdir, "connections.log"), "a") as f:
        f.write(line + "\n")


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        base = os.path.join(outdir, "msg-%d" % count)
        raw = envelope.original_content or envelope.content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        meta = {
            "tls": encrypted(server),
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth": session.auth_data if isinstance(session.auth_data, list) else None,
            "headers": list(msg.keys()),
            "subject": str(msg["Subject"]),
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "message_id": str(msg["Message-ID"]),
            "references": str(msg["References"]),
            "content_type": msg.get_content_type(),
            "parts": [],
        }
        for part in msg.iter_parts():
            kind = part.get_content_type()
            meta["parts"].append(kind)
            if kind == "text/plain":
                meta["body"] = part.get_content()
            elif kind == "image/jpeg":
                meta["attachment_name"] = part.get_filename()
                with open(base + ".jpg", "wb") as f:
                    f.write(part.get_content())
        with open(base + ".json.tmp", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    record("auth tls" if encrypted(server) else "auth plain")
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode() == login
          and auth_data.password.decode() == password)
    return AuthResult(success=ok, handled=False,
                      auth_data=[mechanism, auth_data.login.decode()] if ok else None)


class RecordingSMTP(SMTP):
    def connection_made(self, transport):
        # STARTTLS makes a second call for the same connection.
        if self._original_transport is None:
            record("connect")
        super().connection_made(transport)


async def main():
    context = None
    if mode != "plain":
        paths = tls_certificates.make(outdir)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(paths["server.pem"], paths["server.key"])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: RecordingSMTP(Handler(), authenticator=authenticate, auth_require_tls=False,
                              hostname="smtp.test",
                              tls_context=context if mode == "starttls" else None),
        "127.0.0.1", 0, ssl=context if mode == "implicit" else None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
