#!/usr/bin/python3
"""An SMTP server for the mail robot's tests (aiosmtpd on loopback).

Every message received is kept in a maildir-like folder:
  OUT/new/N.eml           the bytes as received after DATA
  OUT/new/N.json          envelope and greeting: {"helo": ..., "mail_from": ...,
                          "rcpt_tos": [...], "authenticated": bool, "tls": bool}
  OUT/new/N.parts/        what Python's own MIME parser finds in it: text.txt
                          (the decoded text part's bytes), one file per
                          attachment under its file name, and parts.json with
                          each part's content type, charset, transfer encoding
                          and file name.

Prints "READY PORT" once it listens (PORT chosen by the system unless given).
Stops on SIGTERM, or by itself after --lifetime seconds.

  smtp_sink.py --out DIR [--port N] [--cert C --key K (--starttls | --implicit)]
               [--auth USER:PASSWORD]
"""
import argparse
import asyncio
import email
import email.policy
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Keeper:
    def __init__(self, out):
        self.out = out
        self.count = 0
        os.makedirs(os.path.join(out, "new"), exist_ok=True)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.out, "new", str(self.count))
        raw = envelope.original_content
        with open(base + ".eml.tmp", "wb") as f:
            f.write(raw)
        self.save_parts(raw, base + ".parts")
        info = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "authenticated": bool(session.authenticated),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "mail_options": envelope.mail_options,
        }
        with open(base + ".json", "w") as f:
            json.dump(info, f)
        # The .eml appears last: a test that sees it sees everything.
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK"

    @staticmethod
    def save_parts(raw, folder):
        os.makedirs(folder, exist_ok=True)
        msg = email.message_from_bytes(raw, policy=email.policy.compat32)
        parts = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            name = part.get_filename()
            payload = part.get_payload(decode=True) or b""
            entry = {
                "content_type": part.get_content_type(),
                "charset": part.get_content_charset(),
                "encoding": part.get("Content-Transfer-Encoding"),
                "disposition": part.get_content_disposition(),
                "filename": name,
            }
            if name is None and not parts:
                with open(os.path.join(folder, "text.txt"), "wb") as f:
                    f.write(payload)
            else:
                with open(os.path.join(folder, os.path.basename(name or "unnamed")), "wb") as f:
                    f.write(payload)
            parts.append(entry)
        with open(os.path.join(folder, "parts.json"), "w") as f:
            json.dump({"subject": msg.get("Subject"), "from": msg.get("From"), "to": msg.get("To"),
                       "sender": msg.get("Sender"), "date": msg.get("Date"),
                       "content_type": msg.get_content_type(), "parts": parts}, f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--starttls", action="store_true")
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    authenticator = None
    if args.auth:
        user, password = args.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, data):
            ok = isinstance(data, LoginPassword) and data.login.decode() == user \
                and data.password.decode() == password
            return AuthResult(success=ok, handled=False)

    keeper = Keeper(args.out)

    def factory():
        return SMTP(keeper, hostname="sink.test", decode_data=False,
                    tls_context=context if args.starttls else None,
                    require_starttls=args.starttls,
                    authenticator=authenticator, auth_required=bool(args.auth),
                    auth_require_tls=args.starttls)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", args.port, ssl=context if args.implicit else None))
    port = server.sockets[0].getsockname()[1]
    print("READY", port, flush=True)

    # Ends when the test stops it (SIGTERM) or after its lifetime.
    loop.call_later(args.lifetime, loop.stop)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
