#!/usr/bin/python3
"""The pause between two fax calls of a distribution: from the end of one call
to the dial of the next. Goal: at most 1.5 s after a successful call, the
fixed 1-second pause before every call included.

    bench/distribution/call_gap.py --build build [--subscribers 10] [--speed 2] [--verbose]
    bench/distribution/call_gap.py --log NMLogLast.txt [--fax-log NMFaxLog.txt]

(or `cmake --build build --target call_gap_bench`). Run it with /usr/bin/python3,
which finds Debian's python3-dbf.

With --build it runs a day of its own, as scripts/demo/demo_day.py does: the
forecast pages from 127.0.0.1, the fax-line emulator (faxline) on a
pseudo-terminal, a subscriber table of --subscribers subscribers who all
receive, one busy number and one that never answers, and `nimbra /AUTORUN` on
the offscreen platform, its clock set by libfaketime (package faketime) to
the morning of the day the fixture pages describe. It time-stamps, as they
arrive:

  - the operator log on the program's standard error (UTF-8, one flushed line
    per message): "Отправка факса по номеру ..." is a dial, "Сообщение об
    ошибке: ..." the end of a failed call;
  - the fax history NMFaxLog.txt, polled every 5 ms: the operator log has no
    line for the end of a successful call, while the history gets "Transmit to
    ... finished OK" when the modem has hung up, right before the program
    handles the call's end.

The operator log's own time stamps have a resolution of one second, too
coarse for a goal of 1.5 s; with --log the script reads such a log (and the fax
history beside it) all the same and prints whole seconds, each ±1 s.

The gaps are grouped by how the call before them ended:
  - a successful call: the goal applies;
  - a failed call: the gap also holds the modem reset ("+++", a fixed pause of
    one second, "ATZ" and its OK) that follows every failure but a busy line;
  - a busy line: left out, since the question "Номер занят, ожидание попытки
    № ..." waits BusyWait seconds before the redial.
When the program ends its day, the script stops it and everything it started.
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts", "demo"))
import demo_day  # noqa: E402  (the demo's page server)

GOAL = 1.5
RESET_PAUSE = 1.0
BUSY = "555-0998"
NO_ANSWER = "555-0999"
DIAL = "Отправка факса по номеру "
FAILURE = "Сообщение об ошибке: "
BUSY_TEXT = "busy"
DAY_OVER = "Отправка факсов завершена"
# The morning of the day the fixture pages describe, as the program's clock.
FAKE_TIME = "@2026-12-14 08:00:00"
LOG_LINE = re.compile(r"^(\d\d)\.(\d\d)\.(\d{4}) (\d{1,2}):(\d\d):(\d\d) (.*)$")
FAX_LOG_TIME = re.compile(r" at (\d\d)\.(\d\d)\.(\d{4}) (\d{1,2}):(\d\d):(\d\d)")


class Event:
    """One moment of the day: a dial, or the end of a call (ok, failed, busy)."""

    def __init__(self, at, kind, text=""):
        self.at, self.kind, self.text = at, kind, text


def event_for(at, message):
    """The event an operator log message stands for (a dial, a failed or busy
    call's end), or None."""
    if message.startswith(DIAL):
        return Event(at, "dial", message[len(DIAL):])
    if message.startswith(FAILURE):
        text = message[len(FAILURE):]
        return Event(at, "busy" if BUSY_TEXT in text.lower() else "failed", text)
    return None


# ---------------------------------------------------------------- a day of its own

def write_settings(home, port, modem):
    base = "http://127.0.0.1:%d" % port
    demo_day.write_ini(home, [
        "[main]", "Url=%s%s" % (base, demo_day.WEATHER_PATH), "ComDevice=%s" % modem, "TimeOut=3", "DialWait=10",
        "BusyWait=5", "[misc]", "Phones=Тел. (495) 555-00-00", "StationID=NIMBRA BENCH", "[MailRobot]", "Active=0",
        "[Currency]", "Url=%s%s" % (base, demo_day.CURRENCY_PATH)])


def write_subscribers(home, count):
    rows = [(i + 1, "555-%04d" % (i + 1), "Подписчик %d" % (i + 1), "Москва", None, i % 4 == 3, "1234567", True,
             i % 2 == 0) for i in range(count)]
    rows.append((count + 1, BUSY, "Всегда занято", "Москва", None, False, "1234567", True, True))
    rows.append((count + 2, NO_ANSWER, "Не отвечает", "Москва", None, False, "1234567", True, True))
    demo_day.write_user_list(home, rows)


def read_lines(stream, events, log, lock):
    """The program's standard error, line by line, stamped on arrival."""
    for raw in stream:
        at = time.monotonic()
        line = raw.decode("utf-8", errors="replace").rstrip("\n")
        match = LOG_LINE.match(line)
        with lock:
            log.append((at, line))
            if not match:
                continue
            event = event_for(at, match.group(7))
            if event:
                events.append(event)


def watch_fax_log(path, events, lock, stop):
    """Successful calls' ends as they are written to the fax history."""
    seen = 0
    while not stop.is_set():
        try:
            size = os.path.getsize(path)
        except OSError:
            size = 0
        if size > seen:
            at = time.monotonic()
            with open(path, "rb") as f:
                f.seek(seen)
                added = f.read(size - seen).decode("cp1251", errors="replace")
            seen = size
            with lock:
                for _ in re.finditer(r"^Transmit to .* finished OK at ", added, re.M):
                    events.append(Event(at, "ok"))
        time.sleep(0.005)


def run_day(args):
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="nimbra-call-gap-")
    home = os.path.join(work, "home")
    received = os.path.join(work, "received")
    modem = os.path.join(work, "modem")
    os.makedirs(home)
    os.makedirs(received)
    children = []
    stop = threading.Event()
    try:
        server = demo_day.start_page_server(demo_day.fixture_bytes("weather_moscow.htm"),
                                            demo_day.fixture_bytes("currency_2026-12-15.htm"))
        with open(os.path.join(work, "faxline.log"), "w") as faxline_log:
            line = demo_day.start_faxline(build, modem, received, args.speed, faxline_log, BUSY, NO_ANSWER)
        if line is None:
            sys.exit("call_gap: the fax-line emulator did not start")
        children.append(line)
        write_settings(home, server.server_address[1], modem)
        write_subscribers(home, args.subscribers)

        nimbra = demo_day.start_faked_morning(build, home, FAKE_TIME, "call_gap")
        children.append(nimbra)
        events, log, lock = [], [], threading.Lock()
        reader = threading.Thread(target=read_lines, args=(nimbra.stderr, events, log, lock), daemon=True)
        watcher = threading.Thread(target=watch_fax_log, args=(os.path.join(home, "NMFaxLog.txt"), events, lock, stop),
                                   daemon=True)
        reader.start()
        watcher.start()
        print("call_gap: a day of %d subscribers, one busy and one unanswered number, the line at speed %s; "
              "this takes a few minutes" % (args.subscribers, args.speed), file=sys.stderr)

        def day_over():
            with lock:
                return any(line.endswith(" " + DAY_OVER) for _, line in log)

        deadline = time.monotonic() + args.limit
        while nimbra.poll() is None and not day_over() and time.monotonic() < deadline:
            time.sleep(0.1)
        if not day_over():
            with lock:
                tail = "\n".join(line for _, line in log[-20:])
            sys.exit("call_gap: the day did not end (last lines:\n%s)" % tail)
        time.sleep(0.1)  # the fax history's last entries
        with lock:
            return sorted(events, key=lambda e: e.at), [line for _, line in log]
    finally:
        stop.set()
        demo_day.stop_children(children)
        if args.keep:
            print("call_gap: the day's files are in %s" % work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


# ---------------------------------------------------------------- a finished day's log

def read_text(path):
    data = open(path, "rb").read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1251")


def seconds(match):
    day, month, year, hour, minute, second = (int(g) for g in match.groups()[:6])
    return datetime.datetime(year, month, day, hour, minute, second).timestamp()


def events_from_files(log_path, fax_log_path):
    events = []
    for line in read_text(log_path).splitlines():
        match = LOG_LINE.match(line)
        if not match:
            continue
        event = event_for(seconds(match), match.group(7))
        if event:
            events.append(event)
    if fax_log_path and os.path.exists(fax_log_path):
        for line in read_text(fax_log_path).splitlines():
            if line.startswith("Transmit to ") and " finished OK at " in line:
                events.append(Event(seconds(FAX_LOG_TIME.search(line)), "ok"))
    # In one second the dial comes after the end it follows.
    order = {"ok": 0, "failed": 0, "busy": 0, "dial": 1}
    return sorted(events, key=lambda e: (e.at, order[e.kind]))


# ---------------------------------------------------------------- the gaps

def gaps_between_calls(events):
    """(gap, how the call before ended, the number dialled) for every dial
    that follows the end of a call."""
    gaps, last_end = [], None
    for event in events:
        if event.kind == "dial":
            if last_end is not None:
                gaps.append((event.at - last_end.at, last_end.kind, event.text))
            last_end = None
        else:
            last_end = event
    return gaps


def describe(values):
    return "n=%-3d min %5.2f  median %5.2f  max %5.2f s" % (len(values), min(values), statistics.median(values),
                                                             max(values))


def report(gaps, coarse):
    groups = {kind: [g for g, k, _ in gaps if k == kind] for kind in ("ok", "failed", "busy")}
    print("gap from the end of a call to the next dial%s:" % (" (one-second time stamps: each ±1 s)" if coarse else ""))
    if groups["ok"]:
        print("  after a successful call:          " + describe(groups["ok"]))
    if groups["failed"]:
        print("  after a failed call (modem reset): " + describe(groups["failed"]))
    if groups["busy"]:
        print("  after a busy line: %d left out (the busy wait)" % len(groups["busy"]))
    if not groups["ok"]:
        print("goal: not measured (no successful call followed by another dial)")
        return False
    worst = max(groups["ok"])
    met = worst <= GOAL
    print("goal: at most %.2f s after a successful call, the 1-second pause included: %s (worst %.2f s)"
          % (GOAL, "met" if met else "NOT met", worst))
    if groups["failed"]:
        print("      after a failure less the modem reset's fixed %.0f s pause: worst %.2f s"
              % (RESET_PAUSE, max(groups["failed"]) - RESET_PAUSE))
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--build", help="the build folder with nimbra and faxline: run a day of its own")
    source.add_argument("--log", help="a finished day's operator log (NMLogLast.txt or the UTF-8 standard error)")
    parser.add_argument("--fax-log", help="the fax history of that day (default: NMFaxLog.txt beside --log)")
    parser.add_argument("--subscribers", type=int, default=10, help="subscribers who receive (default 10)")
    parser.add_argument("--speed", default="2", help="the fax line's speed factor (default 2)")
    parser.add_argument("--limit", type=int, default=1200, help="seconds the day may take (default 1200)")
    parser.add_argument("--keep", action="store_true", help="keep the day's files")
    parser.add_argument("--verbose", action="store_true", help="print every gap")
    args = parser.parse_args()

    if args.build:
        events, _ = run_day(args)
        coarse = False
    else:
        fax_log = args.fax_log or os.path.join(os.path.dirname(os.path.abspath(args.log)), "NMFaxLog.txt")
        events = events_from_files(args.log, fax_log)
        coarse = True
    gaps = gaps_between_calls(events)
    if args.verbose:
        for gap, kind, number in gaps:
            print("  %6.3f s  after %-6s  then %s" % (gap, kind, number))
    if not gaps:
        sys.exit("call_gap: no dial followed the end of a call")
    return 0 if report(gaps, coarse) else 1


if __name__ == "__main__":
    sys.exit(main())
