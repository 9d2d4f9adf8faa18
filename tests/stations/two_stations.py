#!/usr/bin/env python3
"""Two stations backing up into one target at the same moment.

On a client station the default backup target is the server's own default
target, WorkDir\\Backup, so the server and every client copy the same files
into one directory. Here two Wine prefixes are two machines, each with its own
wineserver, its own desktop (an Xvfb display of its own) and its own computer
name (each station's programs run in a UTS namespace of their own with its
host name set, which Wine reports as the computer name). Both map drive S: to
one Linux directory, the server's disk:

  station 1, the server: ProgramDir S:\\VUDURODA.V1\\Programs, WorkDir S:\\VUDURODA.V1
  station 2, a client:   ProgramDir C:\\VUDURODA.V1\\Programs in its own prefix,
                         ServerClient=2, WorkDir S:\\VUDURODA.V1 (the server's)

so both default to the target S:\\VUDURODA.V1\\Backup. In each round the
main program on the server (pagefile.PairWriter, writing the shared disk
natively, each file's time held until its pass closes it, as on Windows)
writes today's event table and its memo (page-stamped, tens of MB) one
transaction after another, memo first and then table, in bursts with quiet
between, from before the presses until both runs have ended; both
stations press the archive's "Create Backup" within half a second of each
other (mostly within a few ms, so their runs share one snapshot stem). With
both idle again the round is checked: no message box and no "(ERROR)" line in
either backup.log, except a report of code 32 naming the live table or memo
(the writer never stood still for that run; counted, and failed when it
comes in most rounds); no temporary file or staging directory left below the
target; every file under a real name in the target a complete version; every
LAST snapshot and the mirrored day pair one whole pair: both files whole, of
one generation, and a generation that stood whole on the live pair; every
other copy equal to its source. While the runs go on, a watch looks at the
names: no table copy short of its size, no LAST pair of two generations, and
no whole LAST pair replaced (the first whole pair under a stem stands).

A step reports its first failure with a box and an "(ERROR)" line and then
keeps quiet until it succeeds again, so after a first fault the counts of
boxes and lines are lower bounds; the files are checked in every round.

The mirrored day pair is replaced by two renames, so between them it is of
two moments by nature; it is judged as it stands after each round.

TV_STATIONS_ROUNDS sets the number of rounds (default 12), TV_STATIONS_SEED
the seed of the press offsets and of the writer's bursts. Exit code 0 when
every check held, 1 when one failed, 77 (skipped) when the machine cannot
give the two stations names of their own.
"""
import argparse
import datetime
import itertools
import math
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagefile  # noqa: E402

SKIPPED = 77
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
DB_PAGES = 8192   # today's .db: 32 MB
MB_PAGES = 2560   # its .mb: 10 MB
SNAPSHOT_LIMIT = 8  # LastDailyBackupNo of both stations
ROUND_BOUND_S = 300  # bounds on waiting, never measured times
# Offsets between the two presses in ms: mostly the same moment, some apart
# up to the half second that still counts as "at once".
PRESS_OFFSETS_MS = [0, 0, 0, 2, 5, 10, 25, 60, 150, 300, 450]
# The "(ERROR)" line of a step that copies the live day pair.
BUSY_STEP = re.compile(r"\] Backup - (LAST )?DATA \(ERROR\)")


def log(text):
    print(text, flush=True)


def windows_path(host_path):
    return "Z:" + host_path.replace("/", "\\")


class Station:
    def __init__(self, name, prefix, logs):
        self.name = name
        self.prefix = prefix
        self.logs = logs
        self.display = ""
        self.program_dir = None   # as the station names it
        self.program_host = None  # the same directory on this host
        self.log_seen = 0

    def env(self):
        env = dict(os.environ)
        env.update(WINEPREFIX=self.prefix, DISPLAY=self.display, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        return env

    # Every program of the station runs in a UTS namespace whose host name is
    # the station's: Wine takes the computer name from the host name of the
    # first process of a prefix's session, so the whole session answers with it.
    def command(self, args):
        return ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', self.name, WINE] + list(args)

    def popen(self, args, tag):
        out = open(os.path.join(self.logs, "%s-%s.txt" % (self.name.lower(), tag)), "w+")
        return subprocess.Popen(self.command(args), env=self.env(), stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL), out

    # Output goes to a file, not a pipe: a program the command starts (the
    # wineserver, tvstart.exe) would keep a pipe open long after it ended.
    def run(self, args, tag, timeout=120):
        p, out = self.popen(args, tag)
        try:
            code = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            code = None
        out.seek(0)
        text = out.read()
        out.close()
        return code, text

    # One server for the station's whole session, started in its namespace
    # like every program of it: a server that ends between two of the
    # station's short programs can meet the next one's connection, which
    # then fails ("recvmsg: Connection reset by peer").
    def start_session(self):
        subprocess.run(["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', self.name, WINESERVER, "-p"],
                       env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)

    def end_session(self):
        subprocess.run([WINESERVER, "-k"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)


def start_display():
    n = 140
    while os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
        n += 1
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while not os.path.exists("/tmp/.X11-unix/X%d" % n):
        if time.time() > deadline or xvfb.poll() is not None:
            raise RuntimeError("Xvfb :%d did not come up" % n)
        time.sleep(0.05)
    return xvfb, ":%d" % n


def make_prefix(base, path):
    """A copy of the ready prefix, made once per build directory."""
    marker = os.path.join(path, ".tvstation")
    if os.path.exists(marker):
        return
    shutil.rmtree(path, ignore_errors=True)
    subprocess.run(["cp", "-a", base, path], check=True)
    open(marker, "w").close()


def parse_report(text):
    report = {"boxes": []}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        if key == "box":
            caption, _, text = value.partition("\t")
            report["boxes"].append((caption, text))
        elif key in ("computer", "pressed", "late", "began", "ended", "stem", "result"):
            report[key] = value.strip()
    return report


# ---- What the target holds ----------------------------------------------

def lower_tree(root, skip=()):
    """Every file below root by its lower-cased relative path (as Windows
    names are matched), without the directories named in skip."""
    files = {}
    for dirpath, dirs, names in os.walk(root):
        if dirpath == root:
            dirs[:] = [d for d in dirs if d.lower() not in skip]
        for name in names:
            full = os.path.join(dirpath, name)
            files[os.path.relpath(full, root).lower()] = full
    return files


def left_overs(root):
    found = []
    for dirpath, dirs, names in os.walk(root):
        found += [os.path.join(dirpath, d) for d in dirs if d.lower() == ".tvstage"]
        found += [os.path.join(dirpath, n) for n in names if n.lower().endswith(".tvpart")]
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


def same_time(a, b):
    # Windows keeps last-write times in 100-ns units.
    return os.stat(a).st_mtime_ns // 100 == os.stat(b).st_mtime_ns // 100


class TargetCheck:
    """Files under real names in the target, each held to its source, and
    the table pairs held together."""

    def __init__(self, work, day, month):
        self.work = work
        self.day = day      # "YYYYMMDD"
        self.month = month  # "YYYYMM"
        self.pages = {}     # a table copy's page verdict by (path, inode, size, times)

    def table_verdict(self, path, count, stood):
        st = os.stat(path)
        key = (path, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
        if key not in self.pages:
            self.pages[key] = pagefile.classify(read(path), count)
        kind, detail = self.pages[key]
        if kind == "whole" and detail not in stood:
            return ("damaged", "generation %d never stood whole on the live pair" % detail)
        return (kind, detail)

    def problems(self, target, stood):
        """(kind, path, why) for every file or pair that is not what it should
        be; kind is torn, partial (damaged or half a pair), mixed (a pair of
        two generations), differs or stray."""
        found = []
        sources = lower_tree(self.work, skip=("backup", "programs"))
        table = {"db": DB_PAGES, "mb": MB_PAGES}
        pairs = {}   # directory: stem: extensions, for every snapshot
        tables = {}  # (directory, stem): extension: generation of a whole table copy, or None
        for rel, path in sorted(lower_tree(target).items()):
            parts = rel.split(os.sep)
            name = parts[-1]
            if name.endswith(".tvpart"):
                continue  # counted as a left-over
            stem, _, ext = name.rpartition(".")
            source = None
            live = parts == ["data", self.day + ".db"] or parts == ["data", self.day + ".mb"]
            if (parts[:2] == ["data", "last"] and len(parts) == 3) or live:
                if not live:
                    pairs.setdefault(os.path.dirname(path), {}).setdefault(stem, set()).add(ext)
                kind, detail = self.table_verdict(path, table.get(ext), stood)
                tables.setdefault((os.path.dirname(path), stem), {})[ext] = detail if kind == "whole" else None
                if kind != "whole":
                    found.append(("torn" if kind == "torn" else "partial", path, str(detail)))
                continue
            if parts[:3] == ["data", "log", "last"] and len(parts) == 4:
                pairs.setdefault(os.path.dirname(path), {}).setdefault(stem, set()).add(ext)
                source = sources.get(os.path.join("data", "log", "%s.%s" % (self.month, ext)))
                if source and read(source) != read(path):
                    found.append(("partial", path, "not the bytes of " + source))
                continue
            if parts[0] == "info" and len(parts) == 4 and parts[1] == "last":
                source = sources.get(os.path.join("info", name))
            elif parts[0] == "info" and len(parts) == 3 and parts[1].isdigit():
                source = sources.get(os.path.join("info", name))
            else:
                source = sources.get(rel)
            if source is None:
                found.append(("stray", path, "no such file in the WorkDir"))
                continue
            if read(source) != read(path):
                found.append(("differs", path, "not the bytes of " + source))
            elif not same_time(source, path):
                found.append(("differs", path, "not the last-write time of " + source))
        for directory, stems in pairs.items():
            for stem, exts in stems.items():
                if exts != {"db", "mb"}:
                    found.append(("partial", os.path.join(directory, stem), "half a snapshot: " + ",".join(sorted(exts))))
        for (directory, stem), generations in tables.items():
            if set(generations) != {"db", "mb"}:
                if stem == self.day:
                    found.append(("partial", os.path.join(directory, stem), "half the day pair: " +
                                  ",".join(sorted(generations))))
                continue
            if None not in generations.values() and generations["db"] != generations["mb"]:
                found.append(("mixed", os.path.join(directory, stem), "table of generation %d, memo of %d" % (
                    generations["db"], generations["mb"])))
        return found


class RealNameWatch(threading.Thread):
    """Looks at the table copies under their real names while the runs go on.
    A name appears only with a whole copy behind it, so a size short of the
    table's, seen at any moment, is a partial copy standing under that name.
    A LAST stem is one run's moment, published once: a pair under it whose two
    files carry two generations is a mixed snapshot, and a whole pair under it
    that later holds another file has been replaced file by file (the first
    whole pair under a stem is to stand)."""

    def __init__(self, workdir, day):
        super().__init__()
        self.workdir = workdir
        self.day = day
        self.stop = threading.Event()
        self.seen = {}  # path: the first short size seen
        self.mixed = {}  # stem path: the first mixed pair seen
        self.replaced = {}  # stem path: how its whole pair was replaced
        self.first = {}  # stem path: the inodes of the first whole pair seen
        self.temporaries = set()  # names of temporary copies seen in staging directories

    def full_size(self, ext):
        return (DB_PAGES if ext == "db" else MB_PAGES) * pagefile.PAGE

    def look(self, path, name):
        stem, _, ext = name.lower().rpartition(".")
        if name.startswith(".") or ext not in ("db", "mb"):
            return
        try:
            size = os.stat(path).st_size
        except OSError:
            return
        if size != self.full_size(ext) and path not in self.seen:
            self.seen[path] = size

    def look_at_pair(self, last, stem):
        key = os.path.join(last, stem)
        db, mb = pagefile.look(key + ".db"), pagefile.look(key + ".mb")
        if db is None or mb is None or db[1] != self.full_size("db") or mb[1] != self.full_size("mb"):
            return  # not (yet, or no longer) a pair; short copies are look's
        if db[2] != mb[2] and key not in self.mixed:
            self.mixed[key] = "table of generation %s, memo of %s" % (db[2], mb[2])
        first = self.first.get(key)
        if first is None:
            if db[2] == mb[2]:
                self.first[key] = (db[0], mb[0], db[2])
        elif (db[0], mb[0]) != first[:2] and key not in self.replaced:
            self.replaced[key] = "the whole pair of generation %d replaced by table %s, memo %s" % (
                first[2], db[2], mb[2])

    def run(self):
        target = data = last = None
        while not self.stop.is_set():
            try:
                if not target:
                    target = find_dir(self.workdir, "Backup")
                if target and not data:
                    data = find_dir(target, "Data")
                if data and not last:
                    last = find_dir(data, "LAST")
                if data:
                    for ext in ("db", "mb"):
                        self.look(os.path.join(data, "%s.%s" % (self.day, ext)), self.day + "." + ext)
                if last:
                    stems = {}
                    for entry in os.scandir(last):
                        self.look(entry.path, entry.name)
                        stem, _, ext = entry.name.rpartition(".")
                        stems.setdefault(stem, set()).add(ext.lower())
                    for stem, exts in stems.items():
                        if {"db", "mb"} <= exts:
                            self.look_at_pair(last, stem)
                # The staging directories of the mirror and of the snapshots.
                for parent in (target, data):
                    stage = parent and os.path.join(parent, ".tvstage")
                    if stage and os.path.isdir(stage):
                        self.temporaries.update(n for n in os.listdir(stage) if n.endswith(".tvpart"))
            except OSError:
                pass
            time.sleep(0.002)


def find_dir(parent, name):
    for entry in os.listdir(parent):
        if entry.lower() == name.lower() and os.path.isdir(os.path.join(parent, entry)):
            return os.path.join(parent, entry)
    return None


def new_error_lines(station):
    path = os.path.join(station.program_host, "backup.log")
    if not os.path.exists(path):
        return []
    data = read(path)
    fresh = data[station.log_seen:]
    station.log_seen = len(data)
    return [line.strip() for line in fresh.decode("latin-1").splitlines() if "(ERROR)" in line]


class Scenario:
    """The two stations, the server's disk and the rounds' tallies."""

    def __init__(self, args, work):
        self.args = args
        self.logs = os.path.join(work, "logs")
        self.disk = os.path.join(work, "disk")  # the server's disk, drive S: of both stations
        self.workdir = os.path.join(self.disk, "VUDURODA.V1")
        self.server = Station("TVSERVER", os.path.join(work, "server-prefix"), self.logs)
        self.client = Station("TVCLIENT", os.path.join(work, "client-prefix"), self.logs)
        self.stations = (self.server, self.client)
        self.server.program_dir = "S:\\VUDURODA.V1\\Programs"
        self.server.program_host = os.path.join(self.workdir, "Programs")
        self.client.program_dir = "C:\\VUDURODA.V1\\Programs"
        self.client.program_host = os.path.join(self.client.prefix, "drive_c", "VUDURODA.V1", "Programs")
        self.displays = []
        today = datetime.date.today()
        self.day, self.month = today.strftime("%Y%m%d"), today.strftime("%Y%m")
        self.check = TargetCheck(self.workdir, self.day, self.month)
        self.generations = itertools.count(1)  # the live pair's, one per transaction
        self.stood = set()        # generations the live pair stood whole in
        self.temporaries = set()  # temporary names seen in staging directories
        self.reported = set()     # faults already counted
        self.mixed = set()        # the mixed pairs found, by path
        self.totals = dict(boxes=0, errors=0, busy=0, temps=0, broken=0, other=0, mixed=0, replaced=0, same=0,
                           same_whole=0, late=0, failed=0, passes=0)

    # ---- Two machines ----
    def set_up(self, base):
        shutil.rmtree(self.logs, ignore_errors=True)
        os.makedirs(self.logs)
        for s in self.stations:
            if os.path.exists(s.prefix):
                s.end_session()  # a session left by a run that was cut off
            make_prefix(base, s.prefix)
            xvfb, s.display = start_display()
            self.displays.append(xvfb)
            s.start_session()
        shutil.rmtree(self.disk, ignore_errors=True)
        os.makedirs(self.disk)
        for s in self.stations:
            drive = os.path.join(s.prefix, "dosdevices", "s:")
            if os.path.lexists(drive):
                os.remove(drive)
            os.symlink(self.disk, drive)
        shutil.rmtree(os.path.dirname(self.client.program_host), ignore_errors=True)

    def tear_down(self):
        for s in self.stations:
            if os.path.exists(s.prefix):
                s.end_session()
        for xvfb in self.displays:
            xvfb.terminate()
            xvfb.wait()

    def own_names(self):
        names = {s.name: s.run([self.args.driver, "name"], "name")[1].strip() for s in self.stations}
        log("computer names: server %s, client %s" % (names["TVSERVER"], names["TVCLIENT"]))
        return all(names[s.name] == s.name for s in self.stations)

    # The server's installation on its disk; the client's in its own prefix
    # with the server's WorkDir. "" when all went well, else what failed.
    def install(self):
        for s in self.stations:
            root = s.program_dir.rpartition("\\")[0]
            code, text = s.run([self.args.layout, root], "layout")
            if code != 0:
                return "layout of %s: %s" % (root, text.strip())
        # No automatic runs, no free-space test; a small snapshot limit, so
        # both stations also prune the same LAST directories in longer runs.
        settings = [(s, s.program_dir + "\\vuduroda.ini", "System5", key, value) for s in self.stations
                    for key, value in (("AutoBackup", "0"), ("FreeDiskSpaceError", "0"),
                                       ("LastDailyBackupNo", str(SNAPSHOT_LIMIT)))]
        settings += [(self.client, self.client.program_dir + "\\vuduroda.ini", "Directory", "Dir", "S:\\VUDURODA.V1"),
                     (self.client, self.client.program_dir + "\\tvnet.ini", "TvNet", "ServerClient", "2")]
        for s, ini, section, key, value in settings:
            if s.run([self.args.driver, "ini", ini, section, key, value], "ini")[0] != 0:
                return "cannot set %s [%s] %s" % (ini, section, key)
        data = find_dir(self.workdir, "Data")
        self.db, self.mb = os.path.join(data, self.day + ".db"), os.path.join(data, self.day + ".mb")
        for path in (self.db, self.mb):
            os.remove(path)  # the layout's sample makes way for the page-stamped table
        generation = next(self.generations)
        pagefile.write_pass(self.mb, generation, MB_PAGES)
        pagefile.write_pass(self.db, generation, DB_PAGES)
        self.stood.add(generation)
        for s in self.stations:
            code, text = s.run([self.args.driver, "start", windows_path(self.args.tvstart), s.program_dir], "start")
            if code != 0 or parse_report(text)["boxes"]:
                return "%s did not start quietly: %s" % (s.name, text.strip())
        return ""

    # ---- A round ----
    def play(self, r, rng):
        """Both stations press "Create Backup" at (nearly) one moment while
        the main program writes the live pair; returns each station's report
        and what the watch saw under real names."""
        # Mostly half past a second, so both presses and the clock ticks that
        # stamp the runs fall in one second; now and then late in a second,
        # so an offset can put the two runs in two seconds.
        at = (math.ceil(time.time() + 3) + rng.choice((0.5, 0.5, 0.5, 0.9))) * 1000
        offset = rng.choice(PRESS_OFFSETS_MS) * rng.choice((1, -1))
        moments = {self.server: int(at), self.client: int(at + offset)}
        # From before the presses to after both runs: the runs meet bursts
        # and quiet spells at moments of the seed's choosing.
        writer = pagefile.PairWriter(self.db, DB_PAGES, self.mb, MB_PAGES, self.generations,
                                     random.Random(rng.random()))
        writer.start()
        running = {s: s.popen([self.args.driver, "round", s.program_dir + "\\vuduroda.ini", str(moments[s])],
                              "round%02d" % r) for s in self.stations}
        watch = RealNameWatch(self.workdir, self.day)
        watch.start()
        reports = {}
        for s, (p, out) in running.items():
            try:
                p.wait(timeout=ROUND_BOUND_S)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            out.seek(0)
            reports[s] = parse_report(out.read())
            out.close()
        stood = writer.halt()
        self.stood.update(stood)
        self.totals["passes"] += len(stood)
        watch.stop.set()
        watch.join()
        self.temporaries |= watch.temporaries
        return reports, watch, len(stood)

    def live_sources(self):
        """The live pair as the stations name it (both have WorkDir S:\\VUDURODA.V1)."""
        return ["s:\\vuduroda.v1\\data\\%s.%s" % (self.day, ext) for ext in ("db", "mb")]

    # The one report the other station's run is no cause of: the writer gave
    # this run no quiet moment, and the step said so with code 32, naming
    # the live table or memo the operator is to look at.
    def busy_box(self, caption, text):
        return caption.endswith("(32)") and any(source in text.lower() for source in self.live_sources())

    def judge(self, r, reports, watch, passes):
        """The round's checks, with both stations idle; logs its line."""
        boxes, busy, errors = [], [], []
        for s in self.stations:
            mine = [(caption, text) for caption, text in reports[s]["boxes"] if self.busy_box(caption, text)]
            busy += [(s.name, "%s / %s" % b) for b in mine]
            boxes += [(s.name, "%s / %s" % b) for b in reports[s]["boxes"] if b not in mine]
            # A step that met the busy source logs its own "(ERROR)" line
            # beside the box; any other line is a fault.
            for line in new_error_lines(s):
                (busy if mine and BUSY_STEP.search(line) else errors).append((s.name, line))
        target = find_dir(self.workdir, "Backup")
        temps = left_overs(target) if target else []
        broken = self.check.problems(target, self.stood) if target else [("partial", self.workdir, "no target")]
        broken += [("partial", path, "%d bytes under its real name during the runs" % size)
                   for path, size in sorted(watch.seen.items())]
        broken += [("mixed", path, why) for path, why in sorted(watch.mixed.items())]
        broken += [("replaced", path, why) for path, why in sorted(watch.replaced.items())]
        # A fault stays in the target until pruning takes it: each counts
        # once, in the round that made it (a mixed pair the watch saw and
        # that still stands so, once).
        temps = [p for p in temps if ("temp", p) not in self.reported]
        broken = [b for b in dict.fromkeys(broken) if b not in self.reported]
        self.reported.update(("temp", p) for p in temps)
        self.reported.update(broken)
        # A LAST stem is published once: any mixing under it is one mixed
        # snapshot. The mirrored day pair is replaced in every round, so each
        # mixed state of it is one more.
        mixed = {(path, "" if os.path.basename(path) != self.day else why)
                 for kind, path, why in broken if kind == "mixed"} - self.mixed
        self.mixed |= mixed
        replaced = [b for b in broken if b[0] == "replaced"]
        other = [b for b in broken if b[0] not in ("mixed", "replaced")]
        failed = [(s.name, reports[s].get("result", "no report")) for s in self.stations
                  if reports[s].get("result") != "ok"]
        failed += [(s.name, "reports computer " + reports[s].get("computer", "?")) for s in self.stations
                   if reports[s].get("computer") != s.name]
        stems = [reports[s].get("stem", "") for s in self.stations]
        pressed = [int(reports[s].get("pressed", "0")) for s in self.stations]
        apart = abs(pressed[0] - pressed[1])
        same = stems[0] == stems[1] and stems[0] != ""
        same_note = self.shared_stem(target, stems[0], broken) if same else ""

        t = self.totals
        t["late"] += apart > 500
        t["same"] += same
        t["same_whole"] += same and same_note.endswith("whole)")
        t["boxes"] += len(boxes)
        t["errors"] += len(errors)
        t["busy"] += bool(busy)
        t["temps"] += len(temps)
        t["broken"] += len(broken)
        t["other"] += len(other)
        t["mixed"] += len(mixed)
        t["replaced"] += len(replaced)
        t["failed"] += len(failed)
        log("round %2d: presses %3d ms apart, stems %s%s%s; %d transactions written; boxes %d, error lines %d, "
            "busy reports %d, temps left %d, torn or partial %d, mixed pairs %d, replaced pairs %d" % (
                r, apart, " / ".join(stems), " shared" if same else "", same_note, passes, len(boxes), len(errors),
                len(busy), len(temps), len(other), len(mixed), len(replaced)))
        for name, box in boxes:
            log("    box on %s: %s" % (name, box))
        for name, line in errors:
            log("    backup.log of %s: %s" % (name, line))
        for name, report in busy:
            log("    busy source on %s: %s" % (name, report))
        for path in temps:
            log("    left: %s" % os.path.relpath(path, self.disk))
        for kind, path, why in broken:
            log("    %s: %s (%s)" % (kind, os.path.relpath(path, self.disk), why))
        for name, why in failed:
            log("    %s: %s" % (name, why))

    # Two runs in one second take one stem, the same second's version of the
    # same files: the first whole pair under it stands, and the stem holds
    # one pair of one generation.
    def shared_stem(self, target, stem, broken):
        data_copy = find_dir(target, "Data") if target else None
        last = find_dir(data_copy, "LAST") if data_copy else None
        names = sorted(n.lower() for n in os.listdir(last) if stem in n) if last else []
        faults = sorted({"%s %s" % (kind, os.path.basename(p)) for kind, p, _ in broken
                         if os.path.dirname(p) == last and stem in os.path.basename(p)})
        if names != [stem + ".db", stem + ".mb"]:
            return " (its snapshot is not one pair: %s)" % ", ".join(names)
        if faults:
            return " (its snapshot was not one whole pair: %s)" % ", ".join(faults)
        return " (its snapshot stands once, whole)"

    def summary(self, rounds, seed, seconds):
        t = self.totals
        row = "%-7s %-14s %-6s %-12s %-13s %-11s %-16s %-12s %-15s %s"
        log("")
        log(row % ("rounds", "shared stems", "boxes", "error lines", "busy rounds", "temps left", "torn or partial",
                   "mixed pairs", "replaced pairs", "rounds not run"))
        log(row % (rounds, "%d (%d whole)" % (t["same"], t["same_whole"]), t["boxes"], t["errors"], t["busy"],
                   t["temps"], t["other"], t["mixed"], t["replaced"], t["failed"]))
        # Whose temporary copies the staging directories held while the runs
        # went on: names that carry the stations' own show that each knows it.
        by_station = {s.name: sum(1 for n in self.temporaries if s.name in n.upper()) for s in self.stations}
        log("temporary copies seen during the runs: %d, of which naming TVSERVER %d, naming TVCLIENT %d" % (
            len(self.temporaries), by_station["TVSERVER"], by_station["TVCLIENT"]))
        log("the live pair written in %d transactions; presses more than 500 ms apart: %d; seed %d; %.0f s in all" % (
            t["passes"], t["late"], seed, seconds))
        # A run the writer gave no quiet moment may say so; with bursts and
        # quiet spells most runs find one.
        busy_ok = 2 * t["busy"] <= rounds
        if not busy_ok:
            log("FAIL: a busy live pair was reported in %d of %d rounds" % (t["busy"], rounds))
        faults = ("boxes", "errors", "temps", "broken", "failed")
        return busy_ok and not any(t[k] for k in faults) and t["same"] == t["same_whole"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tvstart", required=True)
    parser.add_argument("--layout", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--work", required=True, help="a directory of this test's own")
    args = parser.parse_args()
    rounds = int(os.environ.get("TV_STATIONS_ROUNDS", "12"))
    seed = int(os.environ.get("TV_STATIONS_SEED", "1"))
    rng = random.Random(seed)

    if subprocess.run(["unshare", "--uts", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        log("stations: skipped: this machine refuses a UTS namespace (unshare --uts needs root), "
            "so two prefixes cannot have computer names of their own")
        return SKIPPED
    base = os.environ.get("WINEPREFIX", "")
    if not os.path.exists(os.path.join(base, "system.reg")):
        log("stations: no ready Wine prefix in WINEPREFIX (%r); run through scripts/test" % base)
        return 1

    started = time.time()
    scenario = Scenario(args, os.path.abspath(args.work))
    try:
        scenario.set_up(base)
        if not scenario.own_names():
            log("FAIL: the stations do not report names of their own")
            return 1
        failure = scenario.install()
        if failure:
            log("FAIL: " + failure)
            return 1
        log("both stations up after %.0f s" % (time.time() - started))
        for r in range(1, rounds + 1):
            scenario.judge(r, *scenario.play(r, rng))
        return 0 if scenario.summary(rounds, seed, time.time() - started) else 1
    finally:
        scenario.tear_down()


if __name__ == "__main__":
    sys.exit(main())
