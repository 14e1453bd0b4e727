#!/usr/bin/python3
"""Independent dBASE reader and writer for the data tests.

  dbf_peer.py read FILE              prints the fields and live records (python3-dbfread)
  dbf_peer.py check FILE...          reads every record of each file; fails unless all are whole
  dbf_peer.py write-old-userlist FILE  writes an 8-column subscriber table (python3-dbf)
  dbf_peer.py hold-lock KIND FILE    locks FILE (flock or lockf), prints "locked", waits for stdin to close

Output of "read": a line "FIELDS NAME:TYPE:LENGTH:DECIMALS ...", a line
"CODEPAGE 0xNN", then one line "ROW v1|v2|..." per record: None as <null>,
dates as YYYY-MM-DD, logical values True/False, numbers as Python prints them.
"""
import datetime
import fcntl
import sys


def render(value):
    if value is None:
        return "<null>"
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.strftime("%Y-%m-%d")
    return str(value)


def read(path):
    import dbfread
    table = dbfread.DBF(path, encoding="cp1251", char_decode_errors="strict")
    print("FIELDS " + " ".join("%s:%s:%d:%d" % (f.name, f.type, f.length, f.decimal_count) for f in table.fields))
    with open(path, "rb") as f:
        print("CODEPAGE 0x%02X" % f.read(32)[29])
    for record in table:
        print("ROW " + "|".join(render(v) for v in record.values()))


def check(paths):
    """Each file opens, every record reads (text in Windows-1251), and the
    file holds all the records its header counts; prints "OK NAME RECORDS"."""
    import dbfread
    import os
    for path in paths:
        table = dbfread.DBF(path, encoding="cp1251", char_decode_errors="strict")
        records = sum(1 for _ in table) + sum(1 for _ in table.deleted)
        header = table.header
        if records != header.numrecords:
            sys.exit("%s: %d records read, the header counts %d" % (path, records, header.numrecords))
        if os.path.getsize(path) < header.headerlen + header.numrecords * header.recordlen:
            sys.exit("%s: shorter than its header's %d records" % (path, header.numrecords))
        print("OK %s %d" % (os.path.basename(path), records))


def write_old_userlist(path):
    import dbf
    table = dbf.Table(path, "UIN N(11,0); PHONE C(32); USERNAME C(32); TOWNNAME C(16); FREETO D; "
                            "HIDETEL L; WORKDAYS C(7); ACTIVE L",
                      codepage="cp1251", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    table.append((7, "11-22-33", "Иванов", "Москва", datetime.date(2026, 12, 31), False, "12345", False))
    table.append((3, "44-55-66", "Петров и сыновья", "Тверь", None, True, "67", True))
    table.close()


def hold_lock(kind, path):
    with open(path, "r+b") as f:
        if kind == "flock":
            fcntl.flock(f, fcntl.LOCK_EX)
        else:
            fcntl.lockf(f, fcntl.LOCK_EX)
        print("locked", flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "read":
        read(sys.argv[2])
    elif command == "check":
        check(sys.argv[2:])
    elif command == "write-old-userlist":
        write_old_userlist(sys.argv[2])
    elif command == "hold-lock":
        hold_lock(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + command)
