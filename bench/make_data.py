#!/usr/bin/env python3
"""Generates the data of the benchmarks: FrontDoor logs and FILES.BBS lists.

  make_data.py log OUT --mib N --min-lines N --requests N
      A mailer log of at least N MiB and N lines, sessions of both log layouts
      (1.99 with the date, 1.99b with the time alone), CR LF line ends. Its only
      requests are N files under C:\\FILES\\AREAnn\\, spread evenly through it;
      everything else the mailer sent is a mail packet, a bundle or BADREQ.TXT.

  make_data.py list OUT --mib N --target NAME
      A file list of about N MiB with the line of NAME in its middle.

  make_data.py many LIST LOG --lines N --requests N --dir DOSDIR [--files N --area DIR [--lower]]
      A list of N lines and a log of N requests, each for a file of that list
      (DOSDIR is the list's directory as the log names it, e.g. C:\\FILES\\MANY).
      With --files, N empty files are made in the directory DIR beside the
      list, as in a file area: the files the list names, then others; their
      names in capitals as DOS writes them, or in small letters with --lower.

  make_data.py check-many OLD NEW --requests N
  make_data.py check-list OLD NEW --target NAME
      The benchmarks' own checks of tallyman's result: the counts of the list
      NEW summed rose by N against OLD; or NEW is OLD with the count of NAME
      raised by one and its line cut as tallyman cuts an edited line.

The output is built from a few dozen blocks made once and written over and
over, so a gigabyte takes seconds, not minutes. Fixed seeds: the same
arguments give the same bytes.
"""

import argparse
import os
import random
import re
import sys

CRLF = "\r\n"
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
DAYS = "Mon Tue Wed Thu Fri Sat Sun".split()
BLOCK_BYTES = 1 << 20
VARIANTS = 32


class Clock:
    """Time of day that runs on through a session, with the log layout's stamp."""

    def __init__(self, rng, new_layout):
        self.rng = rng
        self.new_layout = new_layout  # 1.99b: no date, blank in column 12
        self.day = rng.randrange(1, 29)
        self.month = rng.choice(MONTHS)
        self.seconds = rng.randrange(0, 86400)

    def tick(self, most=20):
        self.seconds = (self.seconds + self.rng.randrange(0, most)) % 86400

    def stamp(self):
        s = self.seconds
        hms = "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)
        return hms if self.new_layout else "%02d %s %s" % (self.day, self.month, hms)

    def line(self, mark, text):
        return "%s %s  %s" % (mark, self.stamp(), text)


def node(rng):
    return "%d:%d/%d" % (rng.randrange(1, 7), rng.randrange(100, 999), rng.randrange(1, 9999))


def packet_name(rng, ext):
    return "%08X.%s" % (rng.getrandbits(32), ext)


SYSTEMS = ["The Byte Barn", "Night Owl BBS", "Silicon Swamp", "Data Dungeon",
           "Harbour Lights", "The Toolbox", "Blue Moon", "Hacker's Haven"]
SYSOPS = ["Joe Bloggs", "Anna Schmidt", "Piet de Vries", "Mike Turner",
          "Lena Berg", "Tom Kowalski", "Sue Miller"]
PLACES = ["Hamburg, Germany", "Utrecht, NL", "Leeds, UK", "Malmo, Sweden",
          "Denver CO", "Gdansk, Poland"]
MAILERS = ["FrontDoor 2.12.SW", "FrontDoor 2.32.mL", "BinkleyTerm 2.60",
           "D'Bridge 1.58", "InterMail 2.29k"]
SPEEDS = ["2400", "9600/ARQ/V32", "14400/ARQ/V32BIS/LAPM/V42BIS",
          "28800/ARQ/V34/LAPM/V42BIS", "33600/ARQ/V34/LAPM/V42BIS"]


def session(rng, clock, request_path=None, first=False):
    """The lines of one mailer session: a call in or out, mail both ways; the
    first of a day's log opens with the mailer's start."""
    out = []
    c = clock
    if first or rng.random() < 0.15:
        out.append("")
        out.append("----------  %s %02d %s 1998, FrontDoor 2.12.SW"
                   % (rng.choice(DAYS), c.day, c.month))
        out.append(c.line("*", "FD  begin, FrontDoor 2.12.SW (ModemOnly)"))
        out.append(c.line(" ", "Using FOSSIL driver X00 1.53"))
    c.tick(600)
    remote = node(rng)
    if rng.random() < 0.5:
        out.append(c.line("+", "Incoming call, ring %d" % rng.randrange(1, 4)))
    else:
        out.append(c.line("+", "Calling %s (%s)" % (remote, rng.choice(SYSTEMS))))
        out.append(c.line(" ", "ATDT%d" % rng.randrange(1000000, 9999999)))
    c.tick()
    out.append(c.line("*", "Connect %s" % rng.choice(SPEEDS)))
    if request_path is None and rng.random() < 0.2:
        out.append(c.line("*", "Session aborted, carrier lost"))
        return out
    out.append(c.line("+", "Connected to %s, %s" % (remote, rng.choice(SYSTEMS))))
    out.append(c.line(":", 'System "%s", SysOp %s' % (rng.choice(SYSTEMS), rng.choice(SYSOPS))))
    out.append(c.line(":", "Location %s" % rng.choice(PLACES)))
    out.append(c.line(":", "Remote uses %s" % rng.choice(MAILERS)))
    out.append(c.line("#", "ZedZap (YooHoo/2U2 session)"))
    for _ in range(rng.randrange(1, 6)):
        c.tick()
        kind = rng.random()
        if kind < 0.35:
            sent = "C:\\FD\\OUTBOUND\\" + packet_name(rng, "PKT")
        elif kind < 0.7:
            sent = "C:\\FD\\OUTBOUND\\" + packet_name(rng, rng.choice(DAYS).upper()[:2] + str(rng.randrange(10)))
        elif kind < 0.8:
            sent = "C:\\FD\\OUTBOUND\\" + packet_name(rng, "REQ")
        else:
            sent = "C:\\FD\\BADREQ.TXT"
        out.append(c.line("*", "Sent " + sent))
        size = rng.randrange(200, 90000)
        out.append(c.line(" ", "CPS: %d (%d bytes), %d%% efficiency"
                          % (rng.randrange(200, 3500), size, rng.randrange(60, 99))))
        if rng.random() < 0.5:
            out.append(c.line("*", "Rcvd " + packet_name(rng, "MO" + str(rng.randrange(10)))))
            out.append(c.line("#", "Unpacking ARCmail bundle"))
    if request_path is not None:
        out.append(c.line("*", "File request (1 file)"))
        c.tick()
        out.append(c.line("*", "Sent " + request_path))
        out.append(c.line(" ", "CPS: %d (%d bytes), %d%% efficiency"
                          % (rng.randrange(200, 3500), rng.randrange(10000, 900000), rng.randrange(60, 99))))
    c.tick()
    out.append(c.line("+", "End of session, %02d:%02d" % (rng.randrange(0, 20), rng.randrange(60))))
    return out


def log_block(seed):
    """About a MiB of sessions, all of one layout; the CR LF text and its line count."""
    rng = random.Random(seed)
    clock = Clock(rng, new_layout=seed % 2 == 1)
    lines, size = [], 0
    while size < BLOCK_BYTES:
        part = session(rng, clock, first=not lines)
        lines.extend(part)
        size += sum(len(x) + 2 for x in part)
    return (CRLF.join(lines) + CRLF).encode("latin-1"), len(lines)


def make_log(args):
    target_bytes = args.mib << 20
    blocks = [log_block(1000 + i) for i in range(VARIANTS)]
    per_block_bytes = sum(len(b) for b, _ in blocks) / VARIANTS
    per_block_lines = sum(n for _, n in blocks) / VARIANTS
    count = max(int(target_bytes / per_block_bytes), int(args.min_lines / per_block_lines)) + 1
    rng = random.Random(7)
    written = lines = requests = 0
    with open(args.out, "wb", buffering=1 << 20) as f:
        for i in range(count):
            data, n = blocks[i % VARIANTS]
            f.write(data)
            written += len(data)
            lines += n
            # The requests spread evenly, a session of its own for each.
            while requests < args.requests * (i + 1) // count:
                clock = Clock(rng, new_layout=requests % 2 == 1)
                path = "C:\\FILES\\AREA%02d\\X%04d.ZIP" % (requests % 40, requests)
                part = session(rng, clock, request_path=path)
                data = (CRLF.join(part) + CRLF).encode("latin-1")
                f.write(data)
                written += len(data)
                lines += len(part)
                requests += 1
    print("log: %s, %d bytes (%.0f MiB), %d lines, %d requests"
          % (args.out, written, written / 1048576, lines, requests))


DESCRIPTIONS = ["Archiver, the standard compression utility", "Text editor with macros",
                "Offline mail reader for QWK packets", "Virus scanner, updated signatures",
                "Shareware arcade game, VGA, sound blaster", "Disk cache and utilities",
                "Terminal program with Zmodem", "Nodelist compiler for FidoNet",
                "BBS door game, multi-node", "Collection of fonts for Windows 3.1",
                "Pascal units for serial communication", "GIF viewer, supports SVGA"]
EXTENSIONS = ["ZIP", "ZIP", "ZIP", "ARJ", "LZH", "EXE", "RAR", "TXT"]


def file_name(rng):
    # Names never start with Z, so a name that does can be made unique.
    first = rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXY")
    rest = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                   for _ in range(rng.randrange(2, 8)))
    return "%s%s.%s" % (first, rest, rng.choice(EXTENSIONS))


def list_line(rng, name):
    desc = rng.choice(DESCRIPTIONS)
    if rng.random() < 0.3:
        desc += ", version %d.%d" % (rng.randrange(1, 9), rng.randrange(0, 99))
    if rng.random() < 0.1:
        return name.ljust(13) + desc  # not yet counted
    return "%s[%d] %s" % (name.ljust(13), rng.randrange(0, 3000), desc)


def list_lines(rng, names):
    """Lines of a list: a header now and then, file lines, some with a second line."""
    out = []
    for i, name in enumerate(names):
        if i % 150 == 0:
            out.append("")
            out.append("------ Area %d: %s ------" % (rng.randrange(1, 99), rng.choice(DESCRIPTIONS)))
        out.append(list_line(rng, name))
        if rng.random() < 0.15:
            out.append(" " * 18 + "| " + rng.choice(DESCRIPTIONS))
    return out


def list_block(seed, names_wanted):
    rng = random.Random(seed)
    lines = list_lines(rng, [file_name(rng) for _ in range(names_wanted)])
    return (CRLF.join(lines) + CRLF).encode("latin-1")


def make_list(args):
    target_bytes = args.mib << 20
    blocks = [list_block(2000 + i, 16000) for i in range(VARIANTS)]
    middle = list_block(3000, 16000)
    middle_at = middle.find(b"\r\n", len(middle) // 2) + 2
    target = list_line(random.Random(5), args.target).encode("latin-1") + b"\r\n"
    middle = middle[:middle_at] + target + middle[middle_at:]
    count = max(1, round(target_bytes / len(blocks[0])))
    written = 0
    target_offset = None
    with open(args.out, "wb", buffering=1 << 20) as f:
        for i in range(count):
            if i == count // 2:
                target_offset = written + middle_at
                data = middle
            else:
                data = blocks[i % VARIANTS]
            f.write(data)
            written += len(data)
    print("list: %s, %d bytes (%.0f MiB), line of %s at byte %d"
          % (args.out, written, written / 1048576, args.target, target_offset))


def make_many(args):
    rng = random.Random(11)
    names = set()
    while len(names) < args.lines:
        names.add(file_name(rng))
    names = sorted(names)
    lines = [list_line(rng, n) for n in names]
    with open(args.list, "wb") as f:
        f.write((CRLF.join(lines) + CRLF).encode("latin-1"))
    log = []
    for i in range(args.requests):
        clock = Clock(rng, new_layout=i % 2 == 1)
        log.append(clock.line("*", "Sent %s\\%s" % (args.dir, rng.choice(names))))
    with open(args.log, "wb") as f:
        f.write((CRLF.join(log) + CRLF).encode("latin-1"))
    print("list: %s, %d lines; log: %s, %d requests" % (args.list, len(lines), args.log, len(log)))
    if args.files:
        area = list(names)[:args.files]
        taken = set(area) | {"FILES.BBS", "FILES.$$$"}
        while len(area) < args.files:
            name = file_name(rng)
            if name not in taken:
                taken.add(name)
                area.append(name)
        for name in area:
            open(os.path.join(args.area, name.lower() if args.lower else name), "wb").close()
        print("area: %s, %d files beside the list" % (args.area, len(area)))


def counter_of(line):
    m = re.match(rb".{13}\[(\d+)\]", line)
    return int(m.group(1)) if m else 0


def check_many(args):
    def total(path):
        return sum(counter_of(line) for line in open(path, "rb").read().split(b"\r\n"))
    rose = total(args.new) - total(args.old)
    if rose != args.requests:
        sys.exit("the counts rose by %d, not by the %d requests" % (rose, args.requests))


def check_list(args):
    old, new, name = open(args.old, "rb").read(), open(args.new, "rb").read(), args.target.encode()
    at = old.find(b"\r\n" + name) + 2
    end = old.find(b"\r\n", at)
    line = old[at:end]
    edited = re.sub(rb"\[\d+\]", b"[%d]" % (counter_of(line) + 1), line, count=1)[:60]
    if new != old[:at] + edited + old[end:]:
        sys.exit("the rewritten list is not the old one with the count of %s raised" % args.target)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="what", required=True)
    a = sub.add_parser("log")
    a.add_argument("out")
    a.add_argument("--mib", type=int, default=1024)
    a.add_argument("--min-lines", type=int, default=10_000_000)
    a.add_argument("--requests", type=int, default=300)
    a.set_defaults(run=make_log)
    a = sub.add_parser("list")
    a.add_argument("out")
    a.add_argument("--mib", type=int, default=256)
    a.add_argument("--target", default="ZZBENCH1.ZIP")
    a.set_defaults(run=make_list)
    a = sub.add_parser("many")
    a.add_argument("list")
    a.add_argument("log")
    a.add_argument("--lines", type=int, default=1000)
    a.add_argument("--requests", type=int, default=10_000)
    a.add_argument("--dir", required=True)
    a.add_argument("--files", type=int, default=0)
    a.add_argument("--area")
    a.add_argument("--lower", action="store_true")
    a.set_defaults(run=make_many)
    a = sub.add_parser("check-many")
    a.add_argument("old")
    a.add_argument("new")
    a.add_argument("--requests", type=int, required=True)
    a.set_defaults(run=check_many)
    a = sub.add_parser("check-list")
    a.add_argument("old")
    a.add_argument("new")
    a.add_argument("--target", required=True)
    a.set_defaults(run=check_list)
    args = p.parse_args()
    args.run(args)


if __name__ == "__main__":
    sys.exit(main())
