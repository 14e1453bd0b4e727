#!/usr/bin/python3
"""Sends the day's standard fax page through faxline, with nimbra-tool fax-send
and, side by side, with efax (an independent Class 1 sender), at 9600 and 14400
bit/s, and reports:

  - each session's time: the sender's wall-clock time and the line's time from
    answering to the end of the call (as faxline counts it);
  - ours / efax's (goal: at most 1);
  - the line time / the ideal time (goal: at most 1.15), the ideal being the
    page's coded bits at the line rate plus the T.30 exchanges at their
    nominal lengths (see ideal_seconds).

    bench/faxsend/fax_send_bench.py --build build [--speed 1] [--rates 9600,14400]

The page is the 1600 x 1502 page of the conversion benchmark, converted by
nimbra-tool fax-convert; efax gets the very same lines (decoded from the NFX
file and coded again by efix). With --speed above 1 the line runs faster than
real time; line times stay comparable, wall-clock times shrink.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# T.30 timing, nominal (seconds).
CED = 2.6                 # answer tone, shortest allowed
GAP = 0.075               # silence between signals
PREAMBLE = 1.0            # HDLC flags before a V.21 message
V21_BPS = 300.0
TRAINING = {9600: 0.2535, 14400: {"long": 1.393, "short": 0.142}}
TCF_SECONDS = 1.5


def hdlc(octets_per_frame):
    """A V.21 message: the preamble, then each frame with address, control,
    FCF, its FIF, two check octets and a closing flag."""
    bits = sum((3 + fif + 2 + 1) * 8 for fif in octets_per_frame)
    return PREAMBLE + bits / V21_BPS


def ideal_seconds(rate, page_bytes):
    """The shortest session T.30 allows for one page: CED, CSI+DIS, TSI+DCS,
    TCF, CFR, the page, EOP, MCF, DCN, with the gaps between them."""
    if rate == 14400:
        tcf_training, page_training = TRAINING[14400]["long"], TRAINING[14400]["short"]
    else:
        tcf_training = page_training = TRAINING[9600]
    exchanges = (CED + GAP + hdlc([20, 4]) + GAP + hdlc([20, 4]) + GAP + tcf_training + TCF_SECONDS
                 + GAP + hdlc([0]) + GAP + page_training + GAP + hdlc([0]) + GAP + hdlc([0]) + GAP + hdlc([0]))
    return exchanges + page_bytes * 8.0 / rate, exchanges


def run(argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kw)


def page_data_bytes(nimbra_tool, nfx):
    """Coded bytes of page 1 without the length words."""
    info = run([nimbra_tool, "fax-info", nfx]).stdout
    m = re.search(r"page 1: offset \d+, (\d+) bytes, .*?(\d+) records", info)
    return int(m.group(1)) - 2 * int(m.group(2))


def start_line(faxline, folder, speed, extra=()):
    """faxline for one call, once it is ready; (process, its output file, the modem's path)."""
    modem = os.path.join(folder, "modem")
    out = open(os.path.join(folder, "faxline.out"), "w+")
    line = subprocess.Popen([faxline, "--line", modem, "--tiff-dir", folder, "--calls", "1",
                             "--speed", str(speed), "--lifetime", "900"] + list(extra),
                            stdout=out, stderr=subprocess.DEVNULL, text=True)
    for _ in range(200):
        out.seek(0)
        if "ready" in out.read():
            break
        time.sleep(0.05)
    return line, out, modem


def session(faxline, folder, speed, sender):
    """Runs one call; (sender wall seconds, line seconds, faxline's summary)."""
    line, out, modem = start_line(faxline, folder, speed)
    began = time.monotonic()
    result = subprocess.run(sender(modem), capture_output=True, text=True)
    wall = time.monotonic() - began
    line.wait(timeout=120)
    out.seek(0)
    summary = out.read()
    out.close()
    if result.returncode != 0 or " code=0 " not in summary:
        sys.exit("session failed:\n%s\n%s\n%s" % (result.stdout, result.stderr, summary))
    seconds = float(re.search(r"seconds=([\d.]+)", summary).group(1))
    return wall, seconds, summary.strip().splitlines()[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--speed", default="1", help="faxline's speed factor (1: real time)")
    parser.add_argument("--rates", default="9600,14400")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    nimbra_tool = os.path.join(build, "nimbra-tool")
    faxline = os.path.join(build, "faxline")
    convert_bench = os.path.join(build, "bench", "faxconv", "fax_convert_bench")
    for needed in (nimbra_tool, faxline, convert_bench, shutil.which("efax"), shutil.which("efix")):
        if not needed or not os.path.exists(needed):
            sys.exit("missing %s (build the project; efax comes from scripts/install-deps)" % needed)

    folder = tempfile.mkdtemp(prefix="nimbra-fax-send-bench-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    png = os.path.join(folder, "page.png")
    nfx = os.path.join(folder, "Fax.$$$")
    pbm = os.path.join(folder, "page.pbm")
    tif = os.path.join(folder, "page.tif")
    run([convert_bench, "--save-page=" + png, "--benchmark_filter=^$"], env=env)
    run([nimbra_tool, "fax-convert", png, nfx], env=env)
    run([nimbra_tool, "fax-unpack", nfx, "1", pbm, "--raw"], env=env)
    with open(tif, "wb") as out:
        subprocess.run(["efix", "-i", "pbm", "-o", "tiffg3", "-R", "204x98", "-r", "204x98", pbm],
                       stdout=out, stderr=subprocess.DEVNULL, check=True)
    page_bytes = page_data_bytes(nimbra_tool, nfx)
    print("page: 1600 x 1502 converted, %d bytes of coded lines; line speed factor %s" % (page_bytes, args.speed))
    print()
    print("%-6s %-6s %10s %10s %10s %10s" % ("rate", "sender", "wall s", "line s", "ideal s", "line/ideal"))
    goals = []
    for rate in (int(r) for r in args.rates.split(",")):
        efax_rate = {2400: 0, 4800: 1, 7200: 2, 9600: 3, 12000: 4, 14400: 5}[rate]
        ours = session(faxline, folder, args.speed, lambda modem: [
            nimbra_tool, "fax-send", "--device", modem, "--number", "5551234", "--rate", str(rate),
            "--station", "Nimbra", nfx])
        theirs = session(faxline, folder, args.speed, lambda modem: [
            "efax", "-d", modem, "-o1", "-l", "Nimbra", "-c", "0,%d,0,2,0,0,0,0" % efax_rate,
            "-t", "5551234", tif])
        ideal, exchanges = ideal_seconds(rate, page_bytes)
        for name, (wall, line, _) in (("ours", ours), ("efax", theirs)):
            print("%-6d %-6s %10.2f %10.2f %10.2f %10.3f" % (rate, name, wall, line, ideal, line / ideal))
        wall_ratio = ours[0] / theirs[0]
        line_ratio = ours[1] / theirs[1]
        print("%-6d ours/efax: wall %.3f, line %.3f (goal <= 1); ours line/ideal %.3f (goal <= 1.15); "
              "T.30 exchanges %.2f s of the ideal" % (rate, wall_ratio, line_ratio, ours[1] / ideal, exchanges))
        goals.append(line_ratio <= 1.0 and ours[1] / ideal <= 1.15)
    shutil.rmtree(folder, ignore_errors=True)
    print()
    print("goals met" if all(goals) else "goals NOT met")


if __name__ == "__main__":
    main()
