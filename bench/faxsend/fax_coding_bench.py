#!/usr/bin/python3
"""Codings and error correction on the emulated line, beside efax, in one run:

  1. One page at 14400 bit/s, sent by efax (MH, no ECM, from a G3 TIFF of the
     very same lines) and by nimbra-tool fax-send with automatic coding (the
     most compact the receiver takes: MMR with ECM) and, for reference, with
     MH and no ECM. Goal: ours with automatic coding in at most 0.85 of
     efax's line time. Two pages: the day's page as the program draws it
     (nimbra-tool fax-page from the tests' saved forecast and currency pages)
     and the page of the conversion benchmark (the page of fax_send_bench).

  2. 30 calls with ECM and 30 without on a line whose noise damages page data
     (faxline --noise, -33 dBm0 unless told otherwise, seeds 1..30), the day's
     page each time. Printed: how many pages arrived pixel-exact each way.
     Goal: at least 29 of 30 with ECM.

    bench/faxsend/fax_coding_bench.py --build build [--speed 4] [--calls 30] [--noise -33]

Line times are faxline's (answer to hang-up, counted in the line's samples),
so they do not depend on --speed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from fax_send_bench import run, start_line  # noqa: E402
SOURCE = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "forecast")


def call(faxline, folder, speed, sender, line_args=()):
    """One call; (sender's exit status, faxline's summary line, its fields)."""
    line, out, modem = start_line(faxline, folder, speed, line_args)
    with out:
        result = subprocess.run(sender(modem), capture_output=True, text=True)
        line.wait(timeout=300)
        out.seek(0)
        summary = [l for l in out.read().splitlines() if l.startswith("call ")]
    summary = summary[-1] if summary else ""
    fields = dict(re.findall(r"(\w+)=(\S+)", summary))
    return result.returncode, summary, fields


def ours(nimbra_tool, nfx, *options):
    return lambda modem: [nimbra_tool, "fax-send", "--device", modem, "--number", "5551234", "--rate", "14400",
                          "--station", "Nimbra"] + list(options) + [nfx]


def theirs(tif):
    return lambda modem: ["efax", "-d", modem, "-o1", "-l", "Nimbra", "-c", "0,5,0,2,0,0,0,0", "-t", "5551234", tif]


def exact(checker, nfx, tif):
    return subprocess.run([checker, nfx, tif], capture_output=True, text=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--speed", default="4", help="faxline's speed factor")
    parser.add_argument("--calls", type=int, default=30, help="noisy calls each way")
    parser.add_argument("--noise", default="-33", help="the noise level in dBm0")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    nimbra_tool = os.path.join(build, "nimbra-tool")
    faxline = os.path.join(build, "faxline")
    convert_bench = os.path.join(build, "bench", "faxconv", "fax_convert_bench")
    checker = os.path.join(build, "bench", "faxsend", "received_fax_check")
    for needed in (nimbra_tool, faxline, convert_bench, checker, shutil.which("efax"), shutil.which("efix")):
        if not needed or not os.path.exists(needed):
            sys.exit("missing %s (build the project; efax comes from scripts/install-deps)" % needed)

    folder = tempfile.mkdtemp(prefix="nimbra-fax-coding-bench-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    day = os.path.join(folder, "day.nfx")
    run([nimbra_tool, "fax-page", "--forecast", os.path.join(FIXTURES, "weather_moscow.htm"),
         "--currency", os.path.join(FIXTURES, "currency_2026-12-15.htm"), "--now", "2026-12-15 08:00", day], env=env)
    png = os.path.join(folder, "conversion.png")
    conversion = os.path.join(folder, "conversion.nfx")
    run([convert_bench, "--save-page=" + png, "--benchmark_filter=^$"], env=env)
    run([nimbra_tool, "fax-convert", png, conversion], env=env)

    print("1. one page at 14400 bit/s, line seconds (faxline speed factor %s)" % args.speed)
    print("%-18s %8s %8s %8s %14s" % ("page", "efax", "MH", "auto", "auto/efax"))
    goals = []
    for name, nfx in (("day's page", day), ("conversion page", conversion)):
        pbm = nfx + ".pbm"
        tif = nfx + ".tif"
        run([nimbra_tool, "fax-unpack", nfx, "1", pbm, "--raw"], env=env)
        with open(tif, "wb") as out:
            subprocess.run(["efix", "-i", "pbm", "-o", "tiffg3", "-R", "204x98", "-r", "204x98", pbm],
                           stdout=out, stderr=subprocess.DEVNULL, check=True)
        seconds = {}
        codings = {}
        for sender, command in (("efax", theirs(tif)),
                                ("MH", ours(nimbra_tool, nfx, "--coding", "mh", "--ecm", "off")),
                                ("auto", ours(nimbra_tool, nfx))):
            status, summary, fields = call(faxline, folder, args.speed, command)
            if status != 0 or fields.get("code") != "0":
                sys.exit("session failed (%s, %s):\n%s" % (name, sender, summary))
            seconds[sender] = float(fields["seconds"])
            codings[sender] = "%s%s" % (fields.get("coding"), "+ECM" if fields.get("ecm") == "on" else "")
        ratio = seconds["auto"] / seconds["efax"]
        print("%-18s %8.2f %8.2f %8.2f %14.3f   (auto: %s)" % (name, seconds["efax"], seconds["MH"], seconds["auto"],
                                                                ratio, codings["auto"]))
        goals.append(("%s: auto/efax %.3f <= 0.85" % (name, ratio), ratio <= 0.85))

    print()
    print("2. %d calls each way at %s dBm0 of noise on the page data, the day's page" % (args.calls, args.noise))
    counts = {}
    for label, options in (("without ECM", ("--ecm", "off")), ("with ECM", ())):
        good = 0
        rtn = 0
        for seed in range(1, args.calls + 1):
            for old in [f for f in os.listdir(folder) if f.startswith("call-")]:
                os.remove(os.path.join(folder, old))
            status, summary, fields = call(faxline, folder, "8", ours(nimbra_tool, day, *options),
                                           ("--noise", args.noise, "--seed", str(seed)))
            received = fields.get("file", "")
            if status == 0 and fields.get("code") == "0" and os.path.exists(received) and exact(checker, day, received):
                good += 1
            rtn += fields.get("rtn", "0") != "0"
        counts[label] = good
        print("%-12s %2d of %d pages pixel-exact (%d calls with RTN)" % (label, good, args.calls, rtn))
    goals.append(("with ECM %d of %d pixel-exact >= %d" % (counts["with ECM"], args.calls, args.calls - 1),
                  counts["with ECM"] >= args.calls - 1))

    shutil.rmtree(folder, ignore_errors=True)
    print()
    for text, met in goals:
        print("%-60s %s" % (text, "met" if met else "NOT met"))


if __name__ == "__main__":
    main()
