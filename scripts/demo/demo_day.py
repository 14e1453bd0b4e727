#!/usr/bin/python3
"""One whole unattended day of Nimbra on emulated fax lines.

  demo_day.py --build BUILD --work WORK [--speed N] [--lines N] [--sip]

Serves today's forecast and currency pages on 127.0.0.1 (made from the test
fixtures with today's dates), starts the fax-line emulator on a
pseudo-terminal for each line (one busy and one unanswered number), prepares
a program folder (settings pointing at both, a subscriber table of seven
subscribers), runs `nimbra /AUTORUN` until it closes by itself, and prints a
summary of the day, with the calls each line carried. Every process it
started is stopped at the end, also on Ctrl+C.

With --sip the lines are SIP lines instead: one loopback SIP gateway
(sipgateway, the same busy and unanswered numbers) takes every line's calls
and receives the faxes by T.38.

Run it through scripts/run-demo, which builds what is missing first.
"""
import argparse
import datetime
import glob
import http.server
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "forecast")
WEATHER_PATH = "/towns/26781.htm"
CURRENCY_PATH = "/currency_base/D_print.aspx"

MONTHS = ["января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
          "ноября", "декабря"]

# The fixture pages describe 14 December 2026 (forecast for the 14th to the
# 16th, rates set for the 15th); the demo moves them to today.
FIXTURE_DAY = datetime.date(2026, 12, 14)

BUSY = "555-0006"
NO_ANSWER = "555-0007"


def fixture_bytes(name):
    """A fixture page as it is, CR LF line ends and all (the forecast table's
    date stamps are found by them)."""
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def start_faked_morning(build, home, fake_time, who):
    """`nimbra --home HOME /AUTORUN` on the offscreen platform, its clock set
    by libfaketime to `fake_time` ("@2026-12-14 08:00:00", the morning the
    fixture pages describe; the monotonic clock stays real), its log (UTF-8)
    on a pipe from its standard error. `who` names the caller in the error
    when libfaketime is missing."""
    libfaketime = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
    if not libfaketime:
        sys.exit("%s: libfaketime is missing (scripts/install-deps installs the package faketime)" % who)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LD_PRELOAD=libfaketime[0], FAKETIME=fake_time,
               FAKETIME_DONT_FAKE_MONOTONIC="1")
    return subprocess.Popen([os.path.join(build, "nimbra"), "--home", home, "/AUTORUN"], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def read_fixture(name):
    # newline="": the pages keep their CR LF line ends, which the forecast
    # extraction relies on as the site's pages do.
    with open(os.path.join(FIXTURES, name), encoding="utf-8", newline="") as f:
        return f.read()


def pages_for(today):
    """The two fixture pages with their dates moved to `today`."""
    weather = read_fixture("weather_moscow.htm")
    currency = read_fixture("currency_2026-12-15.htm")
    # Through placeholders, so that one day's new text is never taken for another's old one.
    swaps = []
    for k in range(3):
        old, new = FIXTURE_DAY + datetime.timedelta(days=k), today + datetime.timedelta(days=k)
        swaps += [(old.strftime("%Y-%m-%d"), new.strftime("%Y-%m-%d")),
                  ("%d %s" % (old.day, MONTHS[old.month - 1]), "%d %s" % (new.day, MONTHS[new.month - 1])),
                  (old.strftime("%d.%m"), new.strftime("%d.%m"))]
    for i, (old, _) in enumerate(swaps):
        weather = weather.replace(old, "\0%d\0" % i)
    for i, (_, new) in enumerate(swaps):
        weather = weather.replace("\0%d\0" % i, new)
    rate_day = today + datetime.timedelta(days=1)
    currency = currency.replace("15.12.2026", rate_day.strftime("%d.%m.%Y"))
    return weather.encode("utf-8"), currency.encode("utf-8")


def start_page_server(weather, currency):
    pages = {WEATHER_PATH: weather, CURRENCY_PATH: currency}

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = pages.get(self.path.split("?")[0])
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def write_settings(home, port, modems):
    """The settings of the demo; one modem is the port of [main], several
    modems or any SIP line are the section [Lines]."""
    sip = modems[0].startswith("sip:")
    base = "http://127.0.0.1:%d" % port
    lines = [
        "[main]",
        "Url=%s%s" % (base, WEATHER_PATH),
        "ComDevice=%s" % (modems[0] if len(modems) == 1 and not sip else ""),
        "TimeOut=3",
        "DialWait=20",  # the unanswered number rings this long
        "BusyWait=5",
        "[misc]",
        "Phones=Тел. (495) 555-00-00, 555-00-01",
        "Copyright=(c) Nimbra, демонстрация",
        "StationID=NIMBRA DEMO",
        "SaveCallList=1",
        "InfoLinesCount=2",
        "InfoLines1=Доброе утро! Прогноз погоды по факсу каждый день.",
        "InfoLines2=Подписка на прогноз: звоните (495) 555-00-00.",
        "CurrInfoLine=1",
        "[MailRobot]",
        "Active=0",
        "[Currency]",
        "Url=%s%s?date_req=01/01/2029" % (base, CURRENCY_PATH),
    ]
    if sip:
        lines += ["[SIP]", "User=nimbra", "DisplayName=Nimbra", "LocalPort=0"]
    if len(modems) > 1 or sip:
        lines += ["[Lines]", "Count=%d" % len(modems)]
        lines += ["Line%d=%s" % (i + 1, modem) for i, modem in enumerate(modems)]
    write_ini(home, lines)


def write_ini(home, lines):
    """The settings file as the program keeps it: Windows-1251, CR LF."""
    with open(os.path.join(home, "Nimbra.ini"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))


def write_user_list(home, rows):
    """UserList.dbf with the program's columns: (UIN, PHONE, USERNAME,
    TOWNNAME, FREETO, HIDETEL, WORKDAYS, ACTIVE, VALUTA) for each row."""
    import dbf
    table = dbf.Table(os.path.join(home, "UserList.dbf"),
                      "UIN N(11,0); PHONE C(32); USERNAME C(32); TOWNNAME C(16); FREETO D; "
                      "HIDETEL L; WORKDAYS C(7); ACTIVE L; VALUTA L",
                      codepage="cp1251", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()


def start_faxline(build, modem, received, speed, out, busy=BUSY, no_answer=NO_ANSWER):
    """The fax-line emulator on the pseudo-terminal `modem`, with a busy
    number and one that rings without an answer; None when it does not come
    up within ten seconds."""
    child = subprocess.Popen(
        [os.path.join(build, "faxline"), "--line", modem, "--tiff-dir", received, "--busy", busy,
         "--no-answer", no_answer, "--no-answer-after", "0", "--speed", str(speed), "--lifetime", "3600"],
        stdout=out, stderr=subprocess.STDOUT)
    if not wait_for(lambda: os.path.exists(modem), 10):
        child.kill()
        child.wait()
        return None
    return child


def start_sipgateway(build, received, out):
    """The loopback SIP gateway with the same busy and unanswered numbers
    (the latter get 480 after ringing); its port, and the process, or None
    when it does not come up within ten seconds."""
    child = subprocess.Popen(
        [os.path.join(build, "sipgateway"), "--tiff-dir", received, "--busy", BUSY, "--no-answer", NO_ANSWER,
         "--lifetime", "3600"],
        stdout=subprocess.PIPE, stderr=out, text=True)
    port = []

    def copy_output():
        for line in child.stdout:
            if not port and line.startswith("ready "):
                port.append(int(line.split()[1]))
            out.write(line)
            out.flush()

    threading.Thread(target=copy_output, daemon=True).start()
    if not wait_for(lambda: port or child.poll() is not None, 10) or not port:
        child.kill()
        child.wait()
        return None, None
    return port[0], child


def stop_children(children):
    """Stops the processes started, the last first, killing those that do
    not end within fifteen seconds."""
    for child in reversed(children):
        if child.poll() is None:
            child.terminate()
    for child in children:
        try:
            child.wait(timeout=15)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def write_subscribers(home, today):
    weekday = str(today.isoweekday())
    other_days = "".join(d for d in "1234567" if d != weekday)
    free_to = today + datetime.timedelta(days=7)
    write_user_list(home, [
        (1, "555-0001", "Агрофирма Рассвет", "Москва", None, False, "1234567", True, True),
        (2, "555-0002", "Старый подписчик (неактивен)", "Москва", None, False, "1234567", False, True),
        (3, "555-0003", "Не работает сегодня", "Тверь", None, False, other_days, True, True),
        (4, "555-0004", "Без курса валют", "Тверь", None, True, "1234567", True, False),
        (5, "555-0005", "Пробный период", "Клин", free_to, False, "1234567", True, True),
        (6, BUSY, "Всегда занято", "Москва", None, False, "1234567", True, True),
        (7, NO_ANSWER, "Не отвечает", "Москва", None, False, "1234567", True, True),
    ])


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def received_pngs(received, out):
    """The received TIFF faxes (in `received` and its folders, one per line)
    as PNG pictures (through PDF, which keeps the fax's non-square
    resolution)."""
    pngs = []
    tiffs = []
    for folder, _, names in os.walk(received):
        prefix = os.path.relpath(folder, received).replace(os.sep, "-")
        tiffs += [(os.path.join(folder, n), n if prefix == "." else prefix + "-" + n) for n in names if n.endswith(".tif")]
    for tif, name in sorted(tiffs, key=lambda t: t[1]):
        pdf = os.path.join(out, name[:-4] + ".pdf")
        stem = os.path.join(out, name[:-4])
        if subprocess.run(["tiff2pdf", "-o", pdf, tif], capture_output=True).returncode != 0:
            continue
        if subprocess.run(["pdftoppm", "-png", "-r", "100", "-singlefile", pdf, stem],
                          capture_output=True).returncode == 0:
            pngs.append(stem + ".png")
        os.remove(pdf)
    return pngs


def summarize(home, received, far_ends, pictures):
    """Prints the day; `far_ends` holds (name, log) for each fax-line
    emulator, or for the SIP gateway that takes every line's calls."""
    import dbfread
    rows = list(dbfread.DBF(os.path.join(home, "CallList.dbf"), encoding="cp1251"))
    calls = [r for r in rows if not (r["ERRMSG"] or "").startswith("skipped")]
    skipped = [r for r in rows if (r["ERRMSG"] or "").startswith("skipped")]
    ok = [r for r in calls if r["SUCCESS"]]
    print()
    print("== Nimbra demo day: summary")
    print("calls: %d   successes: %d   failures: %d   passed over: %d"
          % (len(calls), len(ok), len(calls) - len(ok), len(skipped)))
    print()
    print("call log:")
    for r in rows:
        print("  %s %s  %-9s %-5s %s" % (r["CALLDATE"], r["CALLTIME"], r["PHONE"],
                                         "OK" if r["SUCCESS"] else "--", r["ERRMSG"] or ""))
    print()
    print("the lines' side, the calls each far end carried:")
    for name, log in far_ends:
        with open(log, encoding="utf-8", errors="replace") as f:
            carried = [line.rstrip() for line in f if line.startswith("call ")]
        print("  %s: %d call%s" % (name, len(carried), "" if len(carried) == 1 else "s"))
        for line in carried:
            print("    " + line)
    print()
    reports = sorted(n for n in os.listdir(home) if n.endswith(" Report.txt"))
    print("where things are:")
    print("  received faxes (PNG):  %s" % (", ".join(pictures) if pictures else "(none)"))
    print("  received faxes (TIFF): %s" % received)
    print("  call log:              %s" % os.path.join(home, "CallList.dbf"))
    print("  report:                %s" % (os.path.join(home, reports[-1]) if reports else "(none)"))
    print("  operator log:          %s (Windows-1251)" % os.path.join(home, "NMLogLast.txt"))
    print("  fax page:              %s" % os.path.join(home, "LastTodayFax.bmp"))
    return len(calls) > 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--speed", default="2", help="the fax line runs this many times faster than real time")
    parser.add_argument("--lines", type=int, default=1, help="fax lines, each an emulated modem (default 1)")
    parser.add_argument("--sip", action="store_true", help="SIP lines to a loopback SIP gateway instead of modems")
    args = parser.parse_args()
    if not 1 <= args.lines <= 32:
        parser.error("--lines takes 1 to 32")

    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)
    home = os.path.join(work, "home")
    received = os.path.join(work, "received")
    pictures = os.path.join(work, "pictures")
    names = ["modem"] if args.lines == 1 else ["modem%d" % (i + 1) for i in range(args.lines)]
    modems = [os.path.join(work, name) for name in names]
    for folder in (home, received, pictures):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    for modem in modems:
        if os.path.lexists(modem):
            os.remove(modem)

    today = datetime.date.today()
    children = []

    def stop_all(*_):
        stop_children(children)

    def interrupted(signum, _frame):
        print("\nrun-demo: stopping (signal %d)" % signum, file=sys.stderr)
        stop_all()
        sys.exit(130)

    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)

    try:
        weather, currency = pages_for(today)
        server = start_page_server(weather, currency)
        port = server.server_address[1]
        print("run-demo: forecast and currency pages on http://127.0.0.1:%d" % port)

        far_ends = []
        if args.sip:
            gateway_log = os.path.join(work, "sipgateway.log")
            # Stays open: a thread copies the gateway's output into it all day.
            sip_port, gateway = start_sipgateway(build, received, open(gateway_log, "w"))
            if gateway is None:
                print("run-demo: the SIP gateway did not start (see %s)" % gateway_log, file=sys.stderr)
                return 1
            children.append(gateway)
            modems = ["sip:127.0.0.1:%d" % sip_port] * args.lines
            far_ends.append(("SIP gateway (%d line%s)" % (args.lines, "" if args.lines == 1 else "s"), gateway_log))
            print("run-demo: SIP gateway on 127.0.0.1:%d, %d line%s (busy: %s, no answer: %s)"
                  % (sip_port, args.lines, "" if args.lines == 1 else "s", BUSY, NO_ANSWER))
        else:
            for number, modem in enumerate(modems, 1):
                single = len(modems) == 1
                faxline_log = os.path.join(work, "faxline.log" if single else "faxline%d.log" % number)
                line_received = received if single else os.path.join(received, "line%d" % number)
                os.makedirs(line_received, exist_ok=True)
                with open(faxline_log, "w") as log:
                    line = start_faxline(build, modem, line_received, args.speed, log)
                if line is None:
                    print("run-demo: the fax-line emulator did not start (see %s)" % faxline_log, file=sys.stderr)
                    return 1
                children.append(line)
                far_ends.append(("line %d (%s)" % (number, modem), faxline_log))
                print("run-demo: fax line on %s (busy: %s, no answer: %s)" % (modem, BUSY, NO_ANSWER))

        write_settings(home, port, modems)
        write_subscribers(home, today)

        env = dict(os.environ)
        if not env.get("DISPLAY") and not env.get("WAYLAND_DISPLAY"):
            env["QT_QPA_PLATFORM"] = "offscreen"
        print("run-demo: nimbra --home %s /AUTORUN%s" % (home, " (offscreen)" if env.get("QT_QPA_PLATFORM") == "offscreen" else ""))
        print("run-demo: every question takes its default; the program closes itself after the day "
              "(the last question waits 60 s)")
        nimbra = subprocess.Popen([os.path.join(build, "nimbra"), "--home", home, "/AUTORUN"], env=env)
        children.append(nimbra)
        code = nimbra.wait()
        stop_all()
        if code != 0:
            print("run-demo: nimbra ended with code %d" % code, file=sys.stderr)
        made = received_pngs(received, pictures)
        return 0 if summarize(home, received, far_ends, made) and code == 0 else 1
    finally:
        stop_all()


if __name__ == "__main__":
    sys.exit(main())
