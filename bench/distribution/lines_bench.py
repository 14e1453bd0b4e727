#!/usr/bin/python3
"""A modem pool against one modem: the same day of 30 subscribers who all
answer, sent over 1 and over 4 emulated fax lines, one after the other in one
run, and the figures side by side.

    bench/distribution/lines_bench.py --build build [--subscribers 30] [--lines 1,4] [--speed 2]

(or `cmake --build build --target lines_bench`; about a quarter of an hour).
Run it with /usr/bin/python3, which finds Debian's python3-dbf.

Each day is its own: the forecast pages from 127.0.0.1, one fax-line
emulator (faxline) per line on its own pseudo-terminal, `nimbra /AUTORUN` on
the offscreen platform with its clock set by libfaketime to the morning the
fixture pages describe. What is measured:

  - the distribution's time: from the first dial to the last hang-up, both
    taken from the lines' own reports (faxline stamps each call with the
    system's monotonic clock when it is dialled and when it ends);
  - the program's peak resident memory (the kernel's maximum resident set of
    the process, read when it has ended; the program is stopped with SIGTERM
    once its log says the sending is over).

Goals: the 4-line distribution takes at most 0.3 of the 1-line time; memory
stays flat in the number of lines.
"""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts", "demo"))
import demo_day  # noqa: E402  (the demo's page server, settings file, tables and line)

TIME_GOAL = 0.3
DAY_OVER = "Отправка факсов завершена"
FAKE_TIME = "@2026-12-14 08:00:00"
CALL = re.compile(r"^call \d+ number=(\S+) .*dialled=([\d.]+) ended=([\d.]+)")


def write_settings(home, port, modems):
    base = "http://127.0.0.1:%d" % port
    lines = ["[main]", "Url=%s%s" % (base, demo_day.WEATHER_PATH), "TimeOut=3", "DialWait=30", "[misc]",
             "Phones=Тел. (495) 555-00-00", "StationID=NIMBRA BENCH", "[MailRobot]", "Active=0",
             "[Currency]", "Url=%s%s" % (base, demo_day.CURRENCY_PATH),
             "[Lines]", "Count=%d" % len(modems)]
    lines += ["Line%d=%s" % (i + 1, modem) for i, modem in enumerate(modems)]
    demo_day.write_ini(home, lines)


def write_subscribers(home, count):
    demo_day.write_user_list(home, [
        (i + 1, "555-%04d" % (i + 1), "Подписчик %d" % (i + 1), "Москва", None, i % 4 == 3, "1234567", True,
         i % 2 == 0) for i in range(count)])


def run_day(args, line_count):
    """One day on `line_count` lines: (seconds from the first dial to the
    last hang-up, calls per line, peak memory in MB)."""
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="nimbra-lines-bench-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    children = []
    try:
        server = demo_day.start_page_server(demo_day.fixture_bytes("weather_moscow.htm"),
                                            demo_day.fixture_bytes("currency_2026-12-15.htm"))
        modems, logs = [], []
        for number in range(1, line_count + 1):
            modem = os.path.join(work, "modem%d" % number)
            received = os.path.join(work, "received%d" % number)
            os.makedirs(received)
            log_path = os.path.join(work, "faxline%d.log" % number)
            with open(log_path, "w") as log:
                line = demo_day.start_faxline(build, modem, received, args.speed, log, "555-9998", "555-9999")
            if line is None:
                sys.exit("lines_bench: the fax-line emulator did not start")
            children.append(line)
            modems.append(modem)
            logs.append(log_path)
        write_settings(home, server.server_address[1], modems)
        write_subscribers(home, args.subscribers)

        nimbra = demo_day.start_faked_morning(build, home, FAKE_TIME, "lines_bench")
        over = threading.Event()

        def read_log():
            for raw in nimbra.stderr:
                if raw.decode("utf-8", errors="replace").rstrip("\n").endswith(" " + DAY_OVER):
                    over.set()

        threading.Thread(target=read_log, daemon=True).start()
        print("lines_bench: %d subscribers on %d line%s at speed %s ..." % (
            args.subscribers, line_count, "" if line_count == 1 else "s", args.speed), file=sys.stderr)
        if not over.wait(args.limit):
            nimbra.kill()
            sys.exit("lines_bench: the day on %d lines did not end within %d s" % (line_count, args.limit))
        nimbra.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(nimbra.pid, 0)
        nimbra.returncode = os.waitstatus_to_exitcode(status)
        peak_mb = usage.ru_maxrss / 1024.0

        dialled, ended, per_line, answered = [], [], [], set()
        for log_path in logs:
            carried = 0
            with open(log_path, encoding="utf-8", errors="replace") as f:
                for text in f:
                    match = CALL.match(text)
                    if not match:
                        continue
                    carried += 1
                    dialled.append(float(match.group(2)))
                    ended.append(float(match.group(3)))
                    if ' code=0 ' in text:
                        answered.add(match.group(1))
            per_line.append(carried)
        if len(answered) != args.subscribers:
            sys.exit("lines_bench: %d of %d subscribers got their fax on %d lines" % (
                len(answered), args.subscribers, line_count))
        return max(ended) - min(dialled), per_line, peak_mb
    finally:
        demo_day.stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the build folder with nimbra and faxline")
    parser.add_argument("--subscribers", type=int, default=30, help="subscribers, all answering (default 30)")
    parser.add_argument("--lines", default="1,4", help="the line counts to compare (default 1,4)")
    parser.add_argument("--speed", default="2", help="the fax lines' speed factor (default 2)")
    parser.add_argument("--limit", type=int, default=1800, help="seconds a day may take (default 1800)")
    args = parser.parse_args()
    counts = [int(n) for n in args.lines.split(",")]

    results = {n: run_day(args, n) for n in counts}
    base_time, _, base_memory = results[counts[0]]
    print("%-7s %12s %10s %12s %10s  %s" % ("lines", "first dial", "time", "peak", "memory", "calls per line"))
    print("%-7s %12s %10s %12s %10s" % ("", "to last end", "ratio", "memory", "ratio"))
    for n in counts:
        seconds, per_line, memory = results[n]
        print("%-7d %10.1f s %10.3f %9.1f MB %10.3f  %s" % (
            n, seconds, seconds / base_time, memory, memory / base_memory, " ".join(str(c) for c in per_line)))
    met = True
    if len(counts) > 1:
        ratio = results[counts[-1]][0] / base_time
        met = ratio <= TIME_GOAL
        print("goal: %d lines take at most %.1f of the time of %d: %s (%.3f)" % (
            counts[-1], TIME_GOAL, counts[0], "met" if met else "NOT met", ratio))
        grown = results[counts[-1]][2] - base_memory
        print("memory: %+.1f MB for %d more lines (%+.2f MB a line)" % (
            grown, counts[-1] - counts[0], grown / max(counts[-1] - counts[0], 1)))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
