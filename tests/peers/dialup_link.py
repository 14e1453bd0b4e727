#!/usr/bin/python3
"""A stand-in for pppd behind pon and poff, for the dial-up tests.

As pon:   dialup_link.py --state DIR [options] -- PEER [pppd options...]
As poff:  dialup_link.py --state DIR --hang-up -- PEER

It behaves as pppd does for the program that dials: without "updetach" it
returns at once and the link comes up later in the background; with
"updetach" it stays in the foreground while it "dials" (--delay seconds)
and exits with status 0 once the link is up, its daemon holding the link.
The link is a web server on loopback (--port, serving the --page files),
so pages load only while the link is up. With "linkname NAME" the daemon
writes RUN/ppp-NAME.pid (--run-dir). poff asks the daemon to end (SIGTERM);
the daemon lets the line go --release seconds later, then removes its pid
files. --never: the link never comes up (the dialling ends by itself after
--lifetime seconds); --fail N: the dial ends with pppd's status N.

Every invocation's arguments go to DIR/pon.args or DIR/poff.args (one line
each, the arguments separated by blanks), each request the server answers to
DIR/requests. The daemon stops by itself after --lifetime seconds.
"""
import argparse
import http.server
import os
import signal
import socket
import sys
import time


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--hang-up", action="store_true")
    p.add_argument("--delay", type=float, default=2.0)
    p.add_argument("--never", action="store_true")
    p.add_argument("--fail", type=int, default=0)
    p.add_argument("--release", type=float, default=1.0)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--page", action="append", default=[], help="PATH=FILE")
    p.add_argument("--run-dir", default="")
    p.add_argument("--lifetime", type=float, default=120.0)
    p.add_argument("rest", nargs=argparse.REMAINDER)
    args = p.parse_args()
    rest = args.rest[1:] if args.rest[:1] == ["--"] else args.rest
    if not rest:
        p.error("no peer name")
    args.peer, args.options = rest[0], rest[1:]
    return args


def record(state, name, words):
    with open(os.path.join(state, name), "a", encoding="utf-8") as f:
        f.write(" ".join(words) + "\n")


def hang_up(args):
    record(args.state, "poff.args", [args.peer] + args.options)
    try:
        with open(os.path.join(args.state, args.peer + ".pid")) as f:
            os.kill(int(f.read().split()[0]), signal.SIGTERM)
    except (OSError, ValueError, IndexError):
        pass  # no link of that name: as poff, nothing to do
    return 0


def serve(args, listener, pid_files):
    """The daemon: answers page requests until poff or its lifetime ends it."""
    pages = dict(page.split("=", 1) for page in args.page)
    state = args.state
    stop = {"at": time.monotonic() + args.lifetime}

    def on_term(*_):
        # Letting go of the line takes a moment, as it does for pppd.
        stop["at"] = min(stop["at"], time.monotonic() + args.release)

    signal.signal(signal.SIGTERM, on_term)

    class Pages(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?", 1)[0]
            record(state, "requests", [self.path])
            if path not in pages:
                self.send_error(404)
                return
            with open(pages[path], "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", args.port), Pages, bind_and_activate=False)
    server.socket.close()
    server.socket = listener
    server.timeout = 0.1
    while time.monotonic() < stop["at"]:
        server.handle_request()
    listener.close()
    for path in pid_files:
        try:
            os.unlink(path)
        except OSError:
            pass
    os._exit(0)


def link_up(args):
    """Binds the link's server and forks the daemon that holds it; returns in the parent."""
    listener = None
    if args.port:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", args.port))
        listener.listen(16)
    linkname = None
    if "linkname" in args.options:
        at = args.options.index("linkname")
        linkname = args.options[at + 1] if at + 1 < len(args.options) else None
    pid = os.fork()
    if pid == 0:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        pid_files = [os.path.join(args.state, args.peer + ".pid")]
        if linkname and args.run_dir:
            pid_files.append(os.path.join(args.run_dir, "ppp-" + linkname + ".pid"))
        for path in pid_files:
            with open(path + ".tmp", "w") as f:
                f.write("%d\n" % os.getpid())
            os.rename(path + ".tmp", path)
        if listener is None:
            listener = socket.socket()  # a link without a server: nothing to answer
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
        serve(args, listener, pid_files)
    if listener is not None:
        listener.close()
    # The daemon's pid files are there before the dial reports success.
    deadline = time.monotonic() + 10
    while not os.path.exists(os.path.join(args.state, args.peer + ".pid")) and time.monotonic() < deadline:
        time.sleep(0.01)


def dial(args):
    """Dials for --delay seconds; the link comes up, or the dial fails."""
    with open(os.path.join(args.state, "dialer.pid"), "w") as f:
        f.write("%d\n" % os.getpid())
    print("Serial connection established.", flush=True)
    if args.never:
        time.sleep(args.lifetime)
        print("Connect script failed", flush=True)
        return 8
    time.sleep(args.delay)
    if args.fail:
        print("Connect script failed", flush=True)
        return args.fail
    link_up(args)
    print("local  IP address 10.64.64.64", flush=True)
    return 0


def main():
    args = parse()
    os.makedirs(args.state, exist_ok=True)
    if args.hang_up:
        return hang_up(args)
    record(args.state, "pon.args", [args.peer] + args.options)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(5))  # as pppd: terminated by a signal
    if "updetach" in args.options:
        return dial(args)
    # Without updetach pppd goes to the background at once and dials there.
    if os.fork() == 0:
        os.setsid()
        os._exit(dial(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
