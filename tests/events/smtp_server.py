#!/usr/bin/python3
"""SMTP server for the e-mail tests (aiosmtpd, loopback, AUTH LOGIN without TLS).

Usage: smtp_server.py OUTDIR LOGIN PASSWORD
Prints the port it listens on, then records every connection in
OUTDIR/connections.log and every message as OUTDIR/msg-N.eml (raw),
OUTDIR/msg-N.jpg (the decoded image/jpeg attachment) and OUTDIR/msg-N.json
(envelope, authentication and the message as Python's e-mail parser reads
it; written last, by rename).
"""
import asyncio
import email
import email.policy
import json
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

outdir, login, password = sys.argv[1:4]
count = 0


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
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode() == login
          and auth_data.password.decode() == password)
    return AuthResult(success=ok, handled=False,
                      auth_data=[mechanism, auth_data.login.decode()] if ok else None)


class RecordingSMTP(SMTP):
    def connection_made(self, transport):
        with open(os.path.join(outdir, "connections.log"), "a") as f:
            f.write("connect\n")
        super().connection_made(transport)


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: RecordingSMTP(Handler(), authenticator=authenticate, auth_require_tls=False,
                              hostname="smtp.test"),
        "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
