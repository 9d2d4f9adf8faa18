#!/usr/bin/env python3
"""Runs the benchmarks and prints one table of medians.

Called by scripts/bench, which has set WINEPREFIX, DISPLAY and built TV_BUILD.
Every case runs in rounds; within a round each contender runs once, in an
order that rotates from round to round, and every ratio is computed from the
two figures of the same round before the median is taken.

    run_bench.py --report SERIES.json   prints the series of an earlier run again
    run_bench.py --report SHARE.json    the same for the slow share (CALLS.json: the
                                        engine's own cost per file)

Environment:
  TV_BENCH_QUICK=1     3 rounds, 20 s idle windows, the series on the small
                       installation only, the catalogue up to 10,000
  TV_BENCH_RUNS=N      rounds per case (default 5, quick 3)
  TV_BENCH_IDLE_SECONDS=S   idle window (default 120, quick 20)
  TV_BENCH_SERIES=a,b  sizes of the scale series (default small,large,huge;
                       quick small)
  TV_BENCH_LARGE_RUNS=N     full passes at the two larger sizes (default 1;
                       each takes minutes under Wine)
  TV_BENCH_SERIES_RUNS=N    no-change and 5% rounds at the two larger sizes
                       (default 3)
  TV_BENCH_NAIVE_LIMIT=S    the naive mirror is left out of a pass it would
                       need more than S seconds for (default 600)
  TV_BENCH_CATALOGUE=a,b    catalogue sizes in snapshots (default
                       1000,10000,100000; quick 1000,10000)
  TV_BENCH_RULES_OFF=a,b    also run the engine with these rules switched off
                       through a test seam (quiet-check, flush); the driver
                       refuses a rule the build has no seam for
  TV_BENCH_TRACE=1     also trace one no-change pass of the engine at each of
                       the two smaller sizes (system calls and Win32 calls)
  TV_BENCH_DATA=DIR    where the installations and targets live (default
                       .cache/bench); only its file system is flushed
  TV_BENCH_ONLY=a,b    only these sections: backup, safecopy, restore, catalogue, idle,
                       series (memory is an old name for it), lifecycle
"""

import ctypes
import json
import os
import random
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gen_install  # noqa: E402

BUILD = os.environ.get("TV_BUILD", os.path.join(REPO, "build"))
CACHE = os.environ.get("TV_BENCH_DATA") or os.path.join(os.environ.get("TV_CACHE", os.path.join(REPO, ".cache")),
                                                        "bench")
# scripts/env.sh names the Wine programs.
WINE = os.environ.get("TV_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("TV_WINESERVER", "/usr/lib/wine/wineserver")
BIN = os.path.join(BUILD, "bench")
XCOPY = "C:\\windows\\system32\\xcopy.exe"

QUICK = os.environ.get("TV_BENCH_QUICK") == "1"
RUNS = int(os.environ.get("TV_BENCH_RUNS", "3" if QUICK else "5"))
IDLE_SECONDS = float(os.environ.get("TV_BENCH_IDLE_SECONDS", "20" if QUICK else "120"))
LARGE_RUNS = max(1, int(os.environ.get("TV_BENCH_LARGE_RUNS", "1")))
SERIES_RUNS = max(1, int(os.environ.get("TV_BENCH_SERIES_RUNS", "2" if QUICK else "3")))
SERIES = [x for x in os.environ.get("TV_BENCH_SERIES", "small" if QUICK else "small,large,huge").split(",") if x]
NAIVE_LIMIT = float(os.environ.get("TV_BENCH_NAIVE_LIMIT", "600"))
CATALOGUE_SIZES = [int(x) for x in os.environ.get("TV_BENCH_CATALOGUE",
                                                  "1000,10000" if QUICK else "1000,10000,100000").split(",") if x]
RULES_OFF = [x for x in os.environ.get("TV_BENCH_RULES_OFF", "").split(",") if x]
TRACE = os.environ.get("TV_BENCH_TRACE") == "1"
# The slow share: what every request and every flush waits (microseconds),
# rounds at the small size, and the most one pass of a mirror may take.
SHARE_DELAY_US = int(os.environ.get("TV_BENCH_SHARE_DELAY_US", "1000"))
SHARE_FLUSH_US = int(os.environ.get("TV_BENCH_SHARE_FLUSH_US", "5000"))
SHARE_FULL_RUNS = max(1, int(os.environ.get("TV_BENCH_SHARE_FULL_RUNS", "1")))
SHARE_RUNS = max(1, int(os.environ.get("TV_BENCH_SHARE_RUNS", "2")))
SHARE_LIMIT = float(os.environ.get("TV_BENCH_SHARE_LIMIT", "400"))
# The engine's own cost per file: the sizes it is measured at on the drive
# that finds names in any case, and the most one pass may take.
CALLS_SERIES = [x for x in os.environ.get("TV_BENCH_CALLS_SERIES", "small" if QUICK else "small,huge").split(",")
                if x]
CALLS_LIMIT = float(os.environ.get("TV_BENCH_CALLS_LIMIT", "900"))
# The sizes at which the same full pass also runs into a local target, for
# the time beside it (the scale series has the others).
CALLS_LOCAL = [x for x in os.environ.get("TV_BENCH_CALLS_LOCAL", "small").split(",") if x]
ONLY = set(filter(None, os.environ.get("TV_BENCH_ONLY", "").replace("memory", "series").split(",")))
# Passes of the repeated selection per catalogue size: each reads the whole
# directory, so the largest gets few (the time is scaled to the passes needed).
CATALOGUE_PASSES = {1000: 300, 10000: 100 if QUICK else 300, 100000: 20}

# The engine's clock is pinned to the last generated day, so that day's and
# month's databases are the live ones; each run gets its own minute.
PINNED_DAY = gen_install.LAST_DAY.strftime("%Y%m%d")
LIVE_FILES = ["Data/%s.db" % PINNED_DAY, "Data/%s.mb" % PINNED_DAY,
              "Data/Log/%s.db" % PINNED_DAY[:6], "Data/Log/%s.mb" % PINNED_DAY[:6]]
CHANGE_BASE = gen_install.epoch(gen_install.LAST_DAY, 12)


def log(text):
    print("[bench] " + text, file=sys.stderr, flush=True)


# Host directories that the Wine prefix sees as a drive of their own:
# (directory, "S:"); a path below one is given with that drive's letter.
DRIVE_MAP = []


def winpath(path):
    path = os.path.abspath(path)
    for host, drive in DRIVE_MAP:
        if path == host or path.startswith(host + "/"):
            return drive + (path[len(host):] or "/").replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


def wine(args, cwd=None, prefix=None, timeout=None):
    """Runs a Windows program; its output goes through files, not pipes: the
    first program of a Wine server starts its services, which inherit the
    standard handles and would keep a pipe open long after the program.
    With a timeout, a program still running then is killed and None returned."""
    env = dict(os.environ)
    if prefix:
        env["WINEPREFIX"] = prefix
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            code = subprocess.run([WINE] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return None
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, code, out.read().decode(errors="replace"),
                                           err.read().decode(errors="replace"))


def fields(text):
    """key=value words of the last line that has any, as floats."""
    for line in reversed(text.splitlines()):
        words = dict(w.split("=", 1) for w in line.split() if "=" in w)
        if words:
            out = {}
            for k, v in words.items():
                try:
                    out[k] = float(v)
                except ValueError:
                    pass
            return out
    return {}


def must(done, what):
    if done.returncode != 0:
        raise SystemExit("%s failed (%d):\n%s\n%s" % (what, done.returncode, done.stdout[-2000:], done.stderr[-2000:]))
    return done


def remove(path):
    shutil.rmtree(path, ignore_errors=True)


LIBC = ctypes.CDLL("libc.so.6", use_errno=True)


def flush_own_fs():
    """Writes back what is pending on the file system that holds the bench's
    data (syncfs), so a contender is not charged for the writeback of the one
    before it. A whole-machine sync would also make every other program's
    pending writes wait for the disk."""
    fd = os.open(CACHE, os.O_RDONLY | os.O_DIRECTORY)
    try:
        if LIBC.syncfs(fd) != 0:
            raise OSError(ctypes.get_errno(), "syncfs " + CACHE)
    finally:
        os.close(fd)


def disk_bytes(path):
    """Bytes the tree below path takes on disk (allocated blocks)."""
    total = 0
    for dirpath, _, names in os.walk(path):
        for name in names:
            try:
                total += os.lstat(os.path.join(dirpath, name)).st_blocks * 512
            except OSError:
                pass
    return total


def median(values):
    return statistics.median(values) if values else float("nan")


# --- the installation and its mirrors -------------------------------------

def installation(scale):
    root = os.path.join(CACHE, scale)
    install = os.path.join(root, "install")
    gen_install.generate(scale, install)
    return root, install


def engine_program_dir(root, install, target, name="programs"):
    programs = os.path.join(root, name)
    os.makedirs(programs, exist_ok=True)
    with open(os.path.join(programs, "vuduroda.ini"), "w", newline="") as f:
        f.write("[Directory]\r\nDir=%s\r\nBackup=%s\r\n[System5]\r\nAutoBackup=1\r\nLastDailyBackupNo=60\r\n"
                % (winpath(install), winpath(target)))
    with open(os.path.join(programs, "tvnet.ini"), "w", newline="") as f:
        f.write("[TvNet]\r\nServerClient=0\r\n")
    for name in ("backup.log", "restore.log"):
        try:
            os.remove(os.path.join(programs, name))
        except OSError:
            pass
    return programs


def backed_up_files(install):
    """Relative paths of the files a backup must have copied (all but Programs)."""
    out = []
    for dirpath, _, names in os.walk(install):
        rel_dir = os.path.relpath(dirpath, install)
        if rel_dir.split(os.sep)[0] == "Programs":
            continue
        for name in names:
            out.append(os.path.normpath(os.path.join(rel_dir, name)))
    return sorted(out)


def check_mirror(install, target, who):
    """Every backed-up file has a copy of the same size and last-write time."""
    bad = []
    for rel in backed_up_files(install):
        src = os.stat(os.path.join(install, rel))
        try:
            dst = os.stat(os.path.join(target, rel))
        except OSError:
            bad.append(rel + " missing")
            continue
        if dst.st_size != src.st_size or int(dst.st_mtime) != int(src.st_mtime):
            bad.append(rel + " differs")
    if bad:
        raise SystemExit("%s left an incomplete mirror in %s: %d files, e.g. %s" % (who, target, len(bad), bad[:3]))


def apply_changes(install, round_index):
    """Makes 5% of the backed-up files (always with the live databases) newer."""
    files = backed_up_files(install)
    rng = random.Random(1000 + round_index)
    chosen = set(rng.sample(files, max(1, len(files) // 20)))
    chosen.update(os.path.normpath(p) for p in LIVE_FILES)
    when = CHANGE_BASE + 3600 * (round_index + 1)
    for i, rel in enumerate(sorted(chosen)):
        os.utime(os.path.join(install, rel), (when + i % 60, when + i % 60))
    return len(chosen)


# --- contenders of the backup cases ---------------------------------------

class Contenders:
    """The mirrors of one installation, in root/targets or, with a drive (a
    ShareDrive), in its targets directory; a drive's requests are counted
    per timed pass in calls[(kind, who)]."""

    def __init__(self, root, install, drive=None):
        self.root = root
        self.install = install
        self.drive = drive
        self.targets = drive.path("targets") if drive else os.path.join(root, "targets")
        self.calls = {}
        self.limit = None  # seconds a timed pass of a mirror may take, if bounded
        os.makedirs(self.targets, exist_ok=True)
        # CreateBackupTree makes the target's own directory in upper case.
        self.engine_target = os.path.join(self.targets, "ENGINE")
        self.programs = engine_program_dir(root, install, self.engine_target,
                                           "programs-" + drive.name if drive else "programs")
        self.empty = os.path.join(self.targets, "EMPTY")
        os.makedirs(self.empty, exist_ok=True)
        self.runs = 0
        self.peak_kb = []

    def is_engine(self, who):
        return who == "engine" or who.startswith("engine-no-")

    def target(self, who):
        if who == "engine":
            return self.engine_target
        return os.path.join(self.targets, who.upper() if self.is_engine(who) else who)

    def program_dir(self, who):
        """The engine's ProgramDir; each engine variant has its own target."""
        if who == "engine":
            return self.programs
        return engine_program_dir(self.root, self.install, self.target(who), "programs-" + who)

    def clear(self, who):
        remove(self.target(who))

    def run(self, who, kind, limit=None):
        """Seconds one contender takes; kind is full, nochange or changed.
        The naive mirror takes a limit: past it, it is stopped and None is
        returned (its mirror is then incomplete)."""
        # What the previous contender left unwritten would be written back
        # during this one's time: the figures then measured the order.
        flush_own_fs()
        if not self.drive:
            return self.timed(who, kind, limit)
        start_cost = self.start_cost() if who == "xcopy" else None
        self.drive.reset()
        self.drive.slow()
        try:
            seconds = self.timed(who, kind, limit, start_cost)
        finally:
            self.drive.fast()
        self.calls.setdefault((kind, who), []).append(self.drive.counters())
        return seconds

    def timed(self, who, kind, limit, start_cost=None):
        src, dst = self.install, self.target(who)
        if self.is_engine(who):
            self.runs += 1
            stamp = "%s12%02d00" % (PINNED_DAY, self.runs % 60)
            args = [os.path.join(BIN, "bench_backup.exe"), winpath(self.program_dir(who)), stamp]
            if who != "engine":
                args.append("--without=" + who[len("engine-no-"):])
            done = self.bounded(wine(args, timeout=self.limit), who, kind)
            if done.returncode == 4:
                raise SystemExit("%s: %s" % (who, done.stderr.strip()))
            must(done, who)
            f = fields(done.stdout)
            if who == "engine":
                self.peak_kb.append((kind, f["peak_ws_kb"]))
            return f["elapsed_s"]
        if who == "xcopy":
            done = must(self.bounded(wine([os.path.join(BIN, "bench_peers.exe"), "launch", XCOPY, winpath(src),
                                           winpath(dst), "/E", "/I", "/Y", "/D"], cwd=BIN, timeout=self.limit),
                                      who, kind), "xcopy")
            return fields(done.stderr)["launch_elapsed_s"] - (self.start_cost() if start_cost is None else start_cost)
        if who in ("naive", "floor", "attrs", "lists"):
            if who != "naive":
                dst = self.empty if kind == "full" else self.target("naive")
            done = wine([os.path.join(BIN, "bench_peers.exe"), who, winpath(src), winpath(dst)], timeout=limit)
            if done is None:
                return None
            return fields(must(done, who).stdout)["elapsed_s"]
        if who == "enum":
            done = must(wine([os.path.join(BIN, "bench_peers.exe"), "enum", winpath(src)]), who)
            return fields(done.stdout)["elapsed_s"]
        if who == "cp":
            command = ["cp", "-a", src, dst] if kind == "full" else ["cp", "-a", "-u", src + "/.", dst + "/"]
        elif who == "rsync":
            command = ["rsync", "-a", src + "/", dst + "/"]
        else:
            raise ValueError(who)
        start = time.perf_counter()
        subprocess.run(command, check=True)
        return time.perf_counter() - start

    def bounded(self, done, who, kind):
        """A pass stopped at the limit ends the case (the mirrors after it
        would measure a half-made copy); xcopy runs apart from its launcher,
        so every program of the prefix is ended."""
        if done is None:
            subprocess.run([WINESERVER, "-k"], check=False)
            raise SystemExit("%s: the %s pass ran over its %.0f s limit" % (who, kind, self.limit))
        return done

    def start_cost(self):
        """What starting a process from the launcher costs (taken off xcopy)."""
        done = must(wine([os.path.join(BIN, "bench_peers.exe"), "launch", "bench_peers.exe", "noop"], cwd=BIN), "noop")
        return fields(done.stderr)["launch_elapsed_s"]


# --- a drive of the bench's own ----------------------------------------------

class ShareDrive:
    """bench/sharefs.c mounted over a backing directory under the bench's data
    and mapped as a drive of the Wine prefix. delay_us and flush_delay_us are
    what every request and every flush wait while a contender is timed; the
    drive answers without waiting in between (the bench's own housekeeping:
    clearing and checking the mirrors)."""

    def __init__(self, name, letter, delay_us=0, flush_delay_us=-1, casefold=False, network=False):
        self.name, self.letter, self.network = name, letter, network
        self.delay_us, self.flush_delay_us = delay_us, flush_delay_us
        self.base = os.path.join(CACHE, name)
        self.backing = os.path.join(self.base, "backing")
        self.mount = os.path.join(self.base, "mnt")
        self.link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", letter.lower() + ":")
        self.process = None
        binary = os.path.join(BIN, "sharefs")
        source = os.path.join(HERE, "sharefs.c")
        if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], check=True, capture_output=True,
                                   text=True).stdout.split()
            subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-o", binary, source] + flags, check=True)
        self.unmount()
        remove(self.base)
        os.makedirs(self.backing)
        os.makedirs(self.mount)
        options = ["fsname=sharefs", "max_threads=64", "delay_us=0"]
        if casefold:
            options.append("casefold")
        self.log = open(os.path.join(self.base, "sharefs.log"), "w")
        self.process = subprocess.Popen([binary, self.backing, self.mount, "-f", "-o", ",".join(options)],
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.mount, ".sharefs")):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("sharefs did not mount at %s (see %s)" % (self.mount, self.log.name))
            time.sleep(0.05)
        if os.path.lexists(self.link):
            raise SystemExit("drive %s: of %s is taken already" % (letter, os.environ["WINEPREFIX"]))
        os.symlink(self.mount, self.link)
        DRIVE_MAP.append((self.mount, letter.upper() + ":"))
        if network:
            self.drive_type("network")
        self.fast()

    def drive_type(self, kind):
        """Tells Wine the drive is a network drive (kind "network") or not
        (None), as Windows says of a mapped share: the engine keeps more copies
        under way there. Wine's mount manager reads the type when its server
        starts, so the server is started again."""
        key = "HKLM\\Software\\Wine\\Drives"
        value = self.letter.lower() + ":"
        if kind:
            must(wine(["reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", kind, "/f"]), "reg add")
        else:
            wine(["reg", "delete", key, "/v", value, "/f"])
        subprocess.run([WINESERVER, "-k"], check=False)
        subprocess.run([WINESERVER, "-w"], check=False)
        subprocess.run([WINESERVER, "-p", "900"], check=False)

    def path(self, *names):
        return os.path.join(self.mount, *names)

    def control(self, command):
        with open(os.path.join(self.mount, ".sharefs"), "w") as f:
            f.write(command)

    def reset(self):
        self.control("reset")

    def slow(self):
        self.control("flush_delay_us=%d" % self.flush_delay_us)
        self.control("delay_us=%d" % self.delay_us)

    def fast(self):
        self.control("delay_us=0")
        self.control("flush_delay_us=0" if self.flush_delay_us >= 0 else "flush_delay_us=-1")

    def counters(self):
        with open(os.path.join(self.mount, ".sharefs")) as f:
            return {k: int(v) for k, v in (line.split() for line in f if line.strip())}

    def unmount(self):
        if getattr(self, "network", False) and self.process:
            self.drive_type(None)
        if os.path.lexists(getattr(self, "link", "")) and os.path.islink(self.link) and \
                os.readlink(self.link) == self.mount:
            os.remove(self.link)
        DRIVE_MAP[:] = [d for d in DRIVE_MAP if d[0] != self.mount]
        if os.path.ismount(self.mount):
            subprocess.run(["fusermount3", "-u", "-z", self.mount], check=False)
        if self.process:
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.terminate()
                self.process.wait()
            self.process = None
            self.log.close()

    def close(self):
        self.unmount()
        remove(self.base)


MIRRORS = ["engine", "xcopy", "naive", "cp", "rsync"]
PROBES = ["lists", "floor", "attrs", "enum"]


def backup_cases(scale):
    root, install = installation(scale)
    c = Contenders(root, install)
    contenders = MIRRORS + PROBES
    times = {(kind, who): [] for kind in ("full", "nochange", "changed") for who in contenders}
    changed_counts = []
    for r in range(RUNS):
        order = contenders[r % len(contenders):] + contenders[:r % len(contenders)]
        log("backup %s round %d/%d: %s" % (scale, r + 1, RUNS, " ".join(order)))
        for who in MIRRORS:
            c.clear(who)
        for who in order:
            times[("full", who)].append(c.run(who, "full"))
        if r == 0:
            for who in MIRRORS:
                check_mirror(install, c.target(who), who)
        for who in order:
            times[("nochange", who)].append(c.run(who, "nochange"))
        changed_counts.append(apply_changes(install, r))
        for who in order:
            times[("changed", who)].append(c.run(who, "changed"))
        for who in MIRRORS:
            check_mirror(install, c.target(who), who)
    # The engine's last pass was a 5% pass: the next one changes nothing.
    trace = trace_passes(c, True) if TRACE else None
    disk = {"install": disk_bytes(install), "targets": disk_bytes(c.targets)}
    gen_install.generate(scale, install)  # undo the changed times
    return times, c.peak_kb, changed_counts, len(backed_up_files(install)), trace, disk


# --- the slow share ----------------------------------------------------------

SHARE_CONTENDERS = ["engine", "naive", "xcopy", "lists"]
SHARE_MIRRORS = ["engine", "naive", "xcopy"]


def share_case(scale="small"):
    """The backup passes of the engine, the naive mirror and xcopy into
    targets on the slow share (and the list-both-trees floor, its listing of
    the targets on the share too), in rounds as the local backup case; the
    share's requests counted per pass."""
    root, install = installation(scale)
    drive = ShareDrive("share", "S", SHARE_DELAY_US, SHARE_FLUSH_US, casefold=True, network=True)
    try:
        c = Contenders(root, install, drive)
        c.limit = SHARE_LIMIT
        times = {(k, w): [] for k in KINDS for w in SHARE_CONTENDERS}
        changed = []

        def run(who, kind):
            seconds = c.run(who, kind, limit=SHARE_LIMIT)
            if seconds is None:
                raise SystemExit("share: %s %s pass ran over its %.0f s limit" % (who, kind, SHARE_LIMIT))
            times[(kind, who)].append(seconds)
            log("  share %s %s %.2f s" % (who, kind, seconds))

        def rotated(r):
            return SHARE_CONTENDERS[r % len(SHARE_CONTENDERS):] + SHARE_CONTENDERS[:r % len(SHARE_CONTENDERS)]

        for r in range(SHARE_FULL_RUNS):
            log("share %s full pass %d/%d: %s" % (scale, r + 1, SHARE_FULL_RUNS, " ".join(rotated(r))))
            for who in SHARE_MIRRORS:
                c.clear(who)
            for who in rotated(r):
                run(who, "full")
            for who in SHARE_MIRRORS:
                check_mirror(install, c.target(who), who)
        for r in range(SHARE_RUNS):
            order = rotated(r)
            log("share %s no-change and 5%% round %d/%d: %s" % (scale, r + 1, SHARE_RUNS, " ".join(order)))
            for who in order:
                run(who, "nochange")
            changed.append(apply_changes(install, r))
            for who in order:
                run(who, "changed")
            for who in SHARE_MIRRORS:
                check_mirror(install, c.target(who), who)
        files = len(backed_up_files(install))
        gen_install.generate(scale, install)  # undo the changed times
        return {"scale": scale, "files": files, "delay_us": SHARE_DELAY_US, "flush_delay_us": SHARE_FLUSH_US,
                "times": {"%s/%s" % k: v for k, v in times.items()}, "changed": changed,
                "calls": {"%s/%s" % k: v for k, v in c.calls.items()},
                "peak_kb": c.peak_kb}
    finally:
        drive.close()


def calls_case():
    """The engine alone, one full, one no-change and one 5% pass at each size,
    into a drive without waits that finds names in any case, so that Wine
    looks a new name up without reading its directory: the time and the
    drive's requests per copied file, as a file system that matches names
    without regard to case answers them."""
    out = []
    for scale in CALLS_SERIES:
        root, install = installation(scale)
        local = None
        if scale in CALLS_LOCAL:
            c = Contenders(root, install)
            c.clear("engine")
            local = c.run("engine", "full")
            log("  local disk, %s full: %.2f s" % (scale, local))
            remove(c.targets)
        drive = ShareDrive("casefold", "T", casefold=True)
        try:
            c = Contenders(root, install, drive)
            c.limit = CALLS_LIMIT
            files = len(backed_up_files(install))
            rec = {"scale": scale, "files": files, "times": {}, "local_full": local}
            c.clear("engine")
            for kind in KINDS:
                if kind == "changed":
                    rec["changed"] = apply_changes(install, 0)
                rec["times"][kind] = c.run("engine", kind)
                log("  case-folding drive, %s %s: %.2f s" % (scale, kind, rec["times"][kind]))
                if kind != "nochange":
                    check_mirror(install, c.target("engine"), "engine")
            rec["calls"] = {kind: c.calls[(kind, "engine")][0] for kind in KINDS}
            rec["peak_kb"] = c.peak_kb
            gen_install.generate(scale, install)  # undo the changed times
        finally:
            drive.close()
        out.append(rec)
    return out


# --- the fail-safe copy ---------------------------------------------------

SAFECOPY_METHODS = ["plain+attrs", "engine", "engine-quiet", "engine-flush", "safe", "staged+attrs", "renamed"]


def safecopy_cases(scale):
    """Copies into one large directory (Bitmap) by each method, new and over."""
    root, install = installation(scale)
    work = os.path.join(root, "targets")
    out = {}
    directory = "Bitmap"
    methods = SAFECOPY_METHODS
    for r in range(RUNS):
        order = methods[r % len(methods):] + methods[:r % len(methods)]
        for m in order:
            dst = os.path.join(work, "SAFECOPY")
            remove(dst)
            remove(dst + ".stage")
            flush_own_fs()
            done = must(wine([os.path.join(BIN, "bench_safecopy.exe"), m, winpath(os.path.join(install, directory)),
                              winpath(dst)]), "safe copy " + m)
            for k, v in fields(done.stdout).items():
                out.setdefault((m, k), []).append(v)
            remove(dst)
            remove(dst + ".stage")
        log("safe copy round %d/%d" % (r + 1, RUNS))
    return directory, out


# --- the restore and its record -------------------------------------------

def restore_case():
    """A Daily and an Info restore, and the record each keeps, on its own."""
    dst = os.path.join(CACHE, "restore")
    remove(dst)
    os.makedirs(dst)
    flush_own_fs()
    done = must(wine([os.path.join(BIN, "bench_restore.exe"), winpath(dst), str(RUNS)]), "restore")
    remove(dst)
    return fields(done.stdout)


# --- the catalogue --------------------------------------------------------

def catalogue_case():
    """The product's listing against the repeated selection at each size."""
    out = {}
    for count in CATALOGUE_SIZES:
        target = os.path.join(CACHE, "catalogue-%d" % count, "TARGET")
        gen_install.generate_catalogue(target, count)
        passes = CATALOGUE_PASSES.get(count, 20)
        log("catalogue: %d snapshots, %d rounds" % (count, RUNS))
        done = must(wine([os.path.join(BIN, "bench_catalogue.exe"), winpath(target), str(RUNS), str(passes)]),
                    "catalogue")
        out[count] = [fields(line) for line in done.stdout.splitlines() if line.startswith("round=")]
    return out


# --- the idle program -----------------------------------------------------

IN_MODIFY, IN_CLOSE_WRITE, IN_CLOSE_NOWRITE = 0x2, 0x8, 0x10


class IniWatch:
    """Counts, with inotify, the closes of vuduroda.ini after an open for
    writing (each profile write opens the file for writing, whether or not
    the text changes) and the writes into it, without slowing the program."""

    def __init__(self, directory):
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, directory.encode(),
                                                 IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.counts = {"write_opens": 0, "modifies": 0, "read_opens": 0}
        self.stop = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while not self.stop:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode(errors="replace")
                offset += 16 + length
                if name.lower() != "vuduroda.ini":
                    continue
                if mask & IN_CLOSE_WRITE:
                    self.counts["write_opens"] += 1
                if mask & IN_MODIFY:
                    self.counts["modifies"] += 1
                if mask & IN_CLOSE_NOWRITE:
                    self.counts["read_opens"] += 1

    def snapshot(self):
        return dict(self.counts)

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.fd)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")


def wineserver_pid(prefix):
    st = os.stat(prefix)
    # The server runs in a directory named after the prefix's device and inode.
    server_dir = "server-%x-%x" % (st.st_dev, st.st_ino)
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if open("/proc/%s/comm" % pid).read().startswith("wineserver") and \
                    os.path.basename(os.readlink("/proc/%s/cwd" % pid)) == server_dir:
                return int(pid)
        except OSError:
            continue
    raise SystemExit("no wineserver for %s" % prefix)


IDLE_PROGRAMS = {
    "tvstart": lambda: [os.path.join(BUILD, "tvstart.exe")],
    "bare": lambda: [os.path.join(BIN, "bench_idle_bare.exe")],
    "bare_clock": lambda: [os.path.join(BIN, "bench_idle_bare.exe"), "clock"],
    "bare_rewrite": lambda: [os.path.join(BIN, "bench_idle_bare.exe"), "rewrite"],
}


def idle_case():
    _, install = installation("small")
    base = os.environ["WINEPREFIX"]
    names = list(IDLE_PROGRAMS)
    prefixes = [base] + ["%s-idle%d" % (base, i) for i in range(1, len(names))]
    for p in prefixes[1:]:
        if not os.path.isfile(os.path.join(p, "system.reg")):
            log("copying Wine prefix to " + p)
            subprocess.run(["cp", "-a", base, p], check=True)
    for p in prefixes:
        env = dict(os.environ, WINEPREFIX=p)
        subprocess.run([WINESERVER, "-p", "900"], env=env)
        wine([os.path.join(BIN, "bench_peers.exe"), "noop"], prefix=p)  # boots the prefix's services
    results = {n: [] for n in names}
    for r in range(RUNS):
        # Each program gets another prefix every round; all run at once, each
        # with its own Wine server, so one server's figure is one program's.
        assignment = {n: prefixes[(i + r) % len(prefixes)] for i, n in enumerate(names)}
        running = {}
        for n in names:
            programs = os.path.join(CACHE, "idle", n)
            remove(programs)
            os.makedirs(programs)
            with open(os.path.join(programs, "vuduroda.ini"), "w", newline="") as f:
                f.write("[Directory]\r\nDir=%s\r\nBackup=%s\r\n[System5]\r\nAutoBackup=1\r\n"
                        "VudurOdAActive=0\r\n" % (winpath(install), winpath(os.path.join(CACHE, "idle", "target"))))
            with open(os.path.join(programs, "tvnet.ini"), "w", newline="") as f:
                f.write("[TvNet]\r\nServerClient=0\r\n")
            env = dict(os.environ, WINEPREFIX=assignment[n])
            proc = subprocess.Popen([WINE] + IDLE_PROGRAMS[n](), cwd=programs, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            running[n] = (proc, programs, assignment[n])
        time.sleep(8)  # start-up is not idling
        samples = {}
        for n, (proc, programs, prefix) in running.items():
            if proc.poll() is not None:
                raise SystemExit("%s ended early (%d)" % (n, proc.returncode))
            server = wineserver_pid(prefix)
            samples[n] = (IniWatch(programs), cpu_seconds(proc.pid), cpu_seconds(server), server)
        start = time.monotonic()
        time.sleep(IDLE_SECONDS)
        elapsed = time.monotonic() - start
        for n, (proc, programs, prefix) in running.items():
            watch, cpu0, server0, server = samples[n]
            cpu1, server1 = cpu_seconds(proc.pid), cpu_seconds(server)
            counts = watch.snapshot()
            watch.close()
            scale = IDLE_SECONDS / elapsed
            results[n].append({"cpu": (cpu1 - cpu0) * scale, "server": (server1 - server0) * scale, **counts})
            proc.kill()
            proc.wait()
        log("idle round %d/%d: %s" % (r + 1, RUNS, ", ".join(
            "%s %.2f+%.2f s" % (n, results[n][-1]["cpu"], results[n][-1]["server"]) for n in names)))
    for p in prefixes:
        subprocess.run([WINESERVER, "-k"], env=dict(os.environ, WINEPREFIX=p))
    return results


# --- start-up and close ---------------------------------------------------

LIFECYCLE_PROGRAMS = {
    "tvstart": lambda: os.path.join(BUILD, "tvstart.exe"),
    "bare": lambda: os.path.join(BIN, "bench_bare_dialog.exe"),
}


def lifecycle_dirs():
    """tvstart gets a ProgramDir whose ini names an (empty) WorkDir, so it
    starts without a box; the bare program needs nothing."""
    root = os.path.join(CACHE, "lifecycle")
    remove(root)
    work = os.path.join(root, "work")
    programs = os.path.join(root, "tvstart")
    bare = os.path.join(root, "bare")
    for d in (work, programs, bare):
        os.makedirs(d)
    with open(os.path.join(programs, "vuduroda.ini"), "w", newline="") as f:
        f.write("[Directory]\r\nDir=%s\r\nBackup=%s\\Backup\r\n[System5]\r\nVudurOdAActive=0\r\n"
                % (winpath(work), winpath(work)))
    with open(os.path.join(programs, "tvnet.ini"), "w", newline="") as f:
        f.write("[TvNet]\r\nServerClient=0\r\n")
    return {"tvstart": programs, "bare": bare}


def lifecycle_case():
    """Process start to the dialog shown, close to process end, and a second
    copy's start to its end, timed by bench_lifecycle.exe inside Wine. Also in
    a copy of the prefix whose X11 driver does not wait for a window manager
    (Managed=N): without one, Wine waits 2 s for every shown window that is
    hidden, which is most of the close under Xvfb."""
    base = os.environ["WINEPREFIX"]
    nowm = base + "-nowm"
    if not os.path.isfile(os.path.join(nowm, "system.reg")):
        log("copying Wine prefix to " + nowm)
        subprocess.run(["cp", "-a", base, nowm], check=True)
        must(wine(["reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ", "/d", "N",
                   "/f"], prefix=nowm), "Managed=N in " + nowm)
    subprocess.run([WINESERVER, "-p", "900"], env=dict(os.environ, WINEPREFIX=nowm))
    dirs = lifecycle_dirs()
    watch = os.path.join(BIN, "bench_lifecycle.exe")
    names = list(LIFECYCLE_PROGRAMS)
    results = {n: {"start": [], "close": [], "close_nowm": [], "second": []} for n in names}
    for r in range(RUNS):
        order = names[r % len(names):] + names[:r % len(names)]
        for n in order:
            exe, cwd = winpath(LIFECYCLE_PROGRAMS[n]()), winpath(dirs[n])
            f = fields(must(wine([watch, "start-close", exe, cwd]), "%s start-close" % n).stdout)
            results[n]["start"].append(f["start_ms"])
            results[n]["close"].append(f["close_ms"])
            f = fields(must(wine([watch, "start-close", exe, cwd], prefix=nowm), "%s start-close (no WM wait)" % n).stdout)
            results[n]["close_nowm"].append(f["close_ms"])
            f = fields(must(wine([watch, "second", exe, cwd]), "%s second" % n).stdout)
            results[n]["second"].append(f["second_ms"])
        log("lifecycle round %d/%d: %s" % (r + 1, RUNS, ", ".join(
            "%s close %.0f ms" % (n, results[n]["close"][-1]) for n in names)))
    subprocess.run([WINESERVER, "-k"], env=dict(os.environ, WINEPREFIX=nowm))
    return results


# --- the scale series -----------------------------------------------------

SERIES_CONTENDERS = ["engine", "rsync", "lists", "naive"]
KINDS = ("full", "nochange", "changed")


class SeriesSize:
    """One size of the series: per pass and contender the times of its
    rounds (None: left out, with the estimate that made it so)."""

    def __init__(self, scale, files):
        self.scale = scale
        self.files = files
        self.times = {(k, w): [] for k in KINDS for w in SERIES_CONTENDERS + ["engine-no-" + r for r in RULES_OFF]}
        self.left_out = {}  # (kind, who) -> why, e.g. "est. 1200 s"
        self.peak_kb = {}   # kind -> [kb]
        self.changed = []
        self.disk = {}      # "install", "targets" -> bytes
        self.trace = None

    @staticmethod
    def from_json(d):
        size = SeriesSize(d["scale"], d["files"])
        size.times.update({tuple(k.split("/", 1)): v for k, v in d["times"].items()})
        size.left_out = {tuple(k.split("/", 1)): v for k, v in d["left_out"].items()}
        size.peak_kb, size.changed, size.disk, size.trace = d["peak_kb"], d["changed"], d["disk"], d["trace"]
        return size

    def as_json(self):
        return {"scale": self.scale, "files": self.files, "changed": self.changed, "disk": self.disk,
                "times": {"%s/%s" % k: v for k, v in self.times.items()},
                "left_out": {"%s/%s" % k: v for k, v in self.left_out.items()},
                "peak_kb": self.peak_kb, "trace": self.trace}


def from_backup_section(times, peaks, changed, files):
    """The small size of the series is the backup case's own measurement."""
    size = SeriesSize("small", files)
    for key in size.times:
        size.times[key] = list(times.get(key, []))
    for kind, kb in peaks:
        size.peak_kb.setdefault(kind, []).append(kb)
    size.changed = list(changed)
    return size


def naive_estimate(done, kind, files):
    """Seconds the naive mirror would need at files, from the largest size
    measured so far (per file; a full pass grows faster than that where a
    directory grows, so the estimate is low rather than high)."""
    for size in reversed(done):
        t = [x for x in size.times[(kind, "naive")] if x is not None]
        if t:
            return median(t) / size.files * files
    return None


def series_case(scale, done, full_rounds, rounds):
    """Full passes (full_rounds), then rounds of no-change and 5% passes, of
    every series contender at one size; every mirror is checked after its
    full pass and after every 5% pass."""
    root, install = installation(scale)
    c = Contenders(root, install)
    contenders = SERIES_CONTENDERS + ["engine-no-" + r for r in RULES_OFF]
    size = SeriesSize(scale, len(backed_up_files(install)))
    skip = {}
    for kind in KINDS:
        est = naive_estimate(done, kind, size.files)
        if est is not None and est > NAIVE_LIMIT:
            skip[kind] = "est. %.0f s" % est
    for r in range(full_rounds):
        order = contenders[r % len(contenders):] + contenders[:r % len(contenders)]
        log("series %s (%d files) full pass %d/%d: %s" % (scale, size.files, r + 1, full_rounds, " ".join(order)))
        for who in contenders:
            if who != "lists":
                c.clear(who)
        for who in order:
            if who == "naive" and "full" in skip:
                continue
            seconds = c.run(who, "full", limit=NAIVE_LIMIT if who == "naive" else None)
            if seconds is None:
                skip["full"] = "over %.0f s" % NAIVE_LIMIT
                continue
            size.times[("full", who)].append(seconds)
            log("  %s full %.1f s" % (who, seconds))
        if "full" in skip:
            # The passes that follow need a complete mirror to measure; a
            # native copy keeps the sizes and last-write times.
            c.clear("naive")
            subprocess.run(["cp", "-a", install, c.target("naive")], check=True)
        for who in contenders:
            if who != "lists":
                check_mirror(install, c.target(who), who)
    if "full" in skip:
        size.left_out[("full", "naive")] = skip["full"]
    for r in range(rounds):
        order = contenders[r % len(contenders):] + contenders[:r % len(contenders)]
        log("series %s no-change and 5%% round %d/%d: %s" % (scale, r + 1, rounds, " ".join(order)))
        for kind in ("nochange", "changed"):
            if kind == "changed":
                size.changed.append(apply_changes(install, r))
            for who in order:
                if who == "naive" and kind in skip:
                    size.left_out[(kind, who)] = skip[kind]
                    if kind == "changed":  # the next passes need its mirror up to date
                        subprocess.run(["rsync", "-a", install + "/", c.target(who) + "/"], check=True)
                    continue
                seconds = c.run(who, kind, limit=NAIVE_LIMIT if who == "naive" else None)
                if seconds is None:
                    # Stopped half-way: bring the mirror up to date natively.
                    skip[kind] = "over %.0f s" % NAIVE_LIMIT
                    size.left_out[(kind, who)] = skip[kind]
                    subprocess.run(["rsync", "-a", install + "/", c.target(who) + "/"], check=True)
                    continue
                size.times[(kind, who)].append(seconds)
        for who in contenders:
            if who != "lists":
                check_mirror(install, c.target(who), who)
    for kind, kb in c.peak_kb:
        size.peak_kb.setdefault(kind, []).append(kb)
    size.disk = {"install": disk_bytes(install), "targets": disk_bytes(c.targets)}
    if TRACE and scale in ("small", "large"):
        size.trace = trace_passes(c, scale == "small")
    gen_install.generate(scale, install)  # undo the changed times
    # The targets are the bulk of the disk the series needs; the next size
    # needs room for its own.
    remove(c.targets)
    return size


# --- tracing one pass -----------------------------------------------------

# The calls that touch names and directories; the copies' reads and writes
# are left out (with --seccomp-bpf only these stop the traced process).
SYSCALLS = ("getdents64", "openat", "newfstatat", "statx", "readlinkat", "renameat2", "rename", "unlinkat",
            "mkdirat", "utimensat", "fsync", "fdatasync")


def trace_passes(c, full):
    """One no-change pass of the engine traced, and with full one full pass
    (under strace a full pass at the larger sizes takes many minutes: every
    directory read of a new name stops the process)."""
    out = {"nochange": trace_pass(c, "nochange")}
    if full:
        c.clear("engine")
        out["full"] = trace_pass(c, "full")
    return out


def strace_line(line):
    """(call, result) of one line of strace -f; a call another thread cut in
    two is counted at its start and its result taken from its end."""
    parts = line.split(None, 1)
    if len(parts) < 2:
        return None, None
    text = parts[1]
    if text.startswith("<... "):
        name = text[5:].split(" ", 1)[0]
        result = text.rsplit("=", 1)[-1].strip().split(" ", 1)[0]
        return "+" + name, result
    if "(" not in text:
        return None, None
    name = text.split("(", 1)[0]
    if text.rstrip().endswith("<unfinished ...>"):
        return name, None
    return name, text.rsplit("=", 1)[-1].strip().split(" ", 1)[0]


def trace_pass(c, kind):
    """One pass of the engine under strace (system calls: how many, and how
    many bytes of directory listings they read) and one under Wine's relay
    trace (calls between modules, counted by name). The no-change pass runs
    twice unchanged; the full pass runs into an empty target each time."""
    log("tracing a %s pass at %s" % (kind, os.path.basename(c.root)))
    out = {"strace": {}, "relay": {}, "dir_bytes": 0, "dir_opens": 0}
    flush_own_fs()
    with tempfile.NamedTemporaryFile(suffix=".strace") as log_file:
        c.runs += 1
        stamp = "%s13%02d00" % (PINNED_DAY, c.runs % 60)
        subprocess.run(["strace", "-f", "-qq", "--seccomp-bpf", "-o", log_file.name, "-e", "trace=" + ",".join(SYSCALLS),
                        WINE, os.path.join(BIN, "bench_backup.exe"), winpath(c.programs), stamp],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        # Per directory: how often it was opened for a listing and how many
        # bytes of it were read (a descriptor's directory is its openat's).
        per_dir = {}
        open_dirs = {}  # (pid, fd) -> directory
        pending = {}    # pid -> directory of an openat cut in two
        with open(log_file.name, errors="replace") as f:
            for line in f:
                call, result = strace_line(line)
                if call is None:
                    continue
                pid = line.split(None, 1)[0]
                if not call.startswith("+"):
                    out["strace"][call] = out["strace"].get(call, 0) + 1
                if call == "openat" and "O_DIRECTORY" in line:
                    out["dir_opens"] += 1
                    directory = line.split('"', 2)[1] if line.count('"') >= 2 else "?"
                    directory = os.path.relpath(directory, c.root) if directory.startswith(c.root) else directory
                    per_dir.setdefault(directory, [0, 0])[0] += 1
                    if result is None:
                        pending[pid] = directory
                    elif result.isdigit():
                        open_dirs[(pid, result)] = directory
                elif call == "+openat" and pid in pending:
                    if result and result.isdigit():
                        open_dirs[(pid, result)] = pending[pid]
                    del pending[pid]
                elif call.lstrip("+") == "getdents64" and result and result.isdigit():
                    out["dir_bytes"] += int(result)
                    fd = line.split("(", 1)[1].split(",", 1)[0] if "(" in line else None
                    if fd is not None and (pid, fd) in open_dirs:
                        per_dir.setdefault(open_dirs[(pid, fd)], [0, 0])[1] += int(result)
        out["per_dir"] = sorted(per_dir.items(), key=lambda kv: -kv[1][1])[:12]
    if kind == "full":
        c.clear("engine")
    env = dict(os.environ, WINEDEBUG="+relay")
    c.runs += 1
    proc = subprocess.Popen([WINE, os.path.join(BIN, "bench_backup.exe"), winpath(c.programs),
                             "%s13%02d00" % (PINNED_DAY, c.runs % 60)], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in proc.stderr:
        at = line.find(b":Call ")
        if at < 0:
            continue
        name = line[at + 6:line.find(b"(", at)].decode(errors="replace")
        out["relay"][name] = out["relay"].get(name, 0) + 1
    if proc.wait() != 0:
        raise SystemExit("traced engine pass failed (%d)" % proc.returncode)
    return out


# --- the table ------------------------------------------------------------

def ratio_rows(times, a, b, kind):
    pairs = [x / y for x, y in zip(times[(kind, a)], times[(kind, b)]) if y > 0]
    return median(pairs)


SERIES_LABELS = {"engine": "engine (bench_backup)", "rsync": "native rsync -a", "lists": "list-both-trees floor",
                 "naive": "naive CopyFileA mirror"}
KIND_LABELS = {"full": "full", "nochange": "no change", "changed": "5% changed"}


def series_median(size, kind, who):
    return median([x for x in size.times[(kind, who)] if x is not None])


def series_ratio(size, kind, a, b):
    """Median of the per-round ratios a / b (rounds where both ran)."""
    return median([x / y for x, y in zip(size.times[(kind, a)], size.times[(kind, b)]) if x and y])


def series_targets(sizes, catalogue):
    """[(text, measured, target text, met or None)] of the issue's targets."""
    rows = []
    by = {s.scale: s for s in sizes}
    for s in sizes:
        v = series_ratio(s, "nochange", "engine", "lists")
        rows.append(("no change at %d: engine / list-both floor" % s.files, v, "<= 1.50", v <= 1.50))
    first, last = sizes[0], sizes[-1]
    if len(sizes) > 1:
        for s in sizes[1:]:
            predicted = series_median(first, "nochange", "engine") * s.files / first.files
            v = series_median(s, "nochange", "engine") / predicted
            text = "no change at %d / file ratio from %d" % (s.files, first.files)
            rows.append((text, v, "<= 1.20", v <= 1.20 if s is last else None))
    for scale in ("small", "large"):
        if scale in by:
            s = by[scale]
            v = series_ratio(s, "changed", "engine", "naive")
            rows.append(("5%% changed at %d: engine / naive" % s.files, v, "<= 0.45", v <= 0.45))
    if "large" in by:
        s = by["large"]
        v = series_ratio(s, "full", "engine", "naive")
        rows.append(("full at %d: engine / naive" % s.files, v, "<= 0.60", v <= 0.60))
    if len(sizes) > 1 and first.peak_kb and last.peak_kb:
        # The peak of any pass: a no-change pass holds the destination's
        # listing, which a full pass into an empty target does not.
        small = max(median(v) for v in first.peak_kb.values())
        v = (max(max(v) for v in last.peak_kb.values()) - small) / 1024
        rows.append(("memory: peak of any pass at %d - at %d, MB" % (last.files, first.files), v, "<= 10", v <= 10))
        if first.peak_kb.get("full") and last.peak_kb.get("full"):
            v = (max(last.peak_kb["full"]) - median(first.peak_kb["full"])) / 1024
            rows.append(("  the same, full passes only, MB", v, "", None))
    if catalogue and len(catalogue) > 1:
        counts = sorted(catalogue)
        per = {n: median([r["product_s"] for r in catalogue[n]]) / n for n in counts}
        v = per[counts[-1]] / per[counts[0]]
        rows.append(("catalogue per snapshot, %d / %d" % (counts[-1], counts[0]), v, "<= 1.20", v <= 1.20))
    return rows


def series_report(sizes, catalogue):
    lines = []
    out = lines.append
    contenders = SERIES_CONTENDERS + ["engine-no-" + r for r in RULES_OFF]
    out("")
    out("Scale series: seconds per pass (medians; at the two larger sizes %d full round%s and %d rounds of the "
        "others)" % (LARGE_RUNS, "" if LARGE_RUNS == 1 else "s", SERIES_RUNS))
    out("%-8s %-11s" % ("files", "pass") + "".join("%14s" % w[:14] for w in contenders))
    for s in sizes:
        for kind in KINDS:
            cells = []
            for who in contenders:
                if (kind, who) in s.left_out and not [x for x in s.times[(kind, who)] if x is not None]:
                    cells.append("%14s" % "left out")
                else:
                    cells.append("%14.3f" % series_median(s, kind, who))
            out("%-8d %-11s" % (s.files, KIND_LABELS[kind]) + "".join(cells))
    for s in sizes:
        for (kind, who), why in sorted(s.left_out.items()):
            out("(%s at %d files: %s left out, %s > %.0f s limit)" % (KIND_LABELS[kind], s.files, SERIES_LABELS[who],
                                                                    why, NAIVE_LIMIT) if why.startswith("est")
                else "(%s at %d files: %s stopped, %s)" % (KIND_LABELS[kind], s.files, SERIES_LABELS[who], why))
    out("(5%% changed: %s files per round, the live databases among them)"
        % ", ".join("%d" % median(s.changed) for s in sizes if s.changed))
    out("")
    out("Per file, microseconds (median seconds / files)")
    out("%-8s %-11s" % ("files", "pass") + "".join("%14s" % w[:14] for w in contenders))
    for s in sizes:
        for kind in KINDS:
            out("%-8d %-11s" % (s.files, KIND_LABELS[kind]) + "".join(
                "%14.1f" % (series_median(s, kind, w) / s.files * 1e6) if s.times[(kind, w)] else "%14s" % "-"
                for w in contenders))
    out("")
    out("Memory (peak working set of the engine, MB) and disk (GB)")
    out("%-8s %10s %10s %10s %10s %10s" % ("files", "full", "no change", "5% changed", "install", "+ targets"))
    for s in sizes:
        pk = lambda k: "%10.1f" % (median(s.peak_kb[k]) / 1024) if s.peak_kb.get(k) else "%10s" % "-"
        disk = ("%10.2f %10.2f" % (s.disk["install"] / 1e9, (s.disk["install"] + s.disk["targets"]) / 1e9)
                if s.disk else "%10s %10s" % ("-", "-"))
        out("%-8d %s %s %s %s" % (s.files, pk("full"), pk("nochange"), pk("changed"), disk))
    out("")
    out("%-50s %9s %9s  %s" % ("target (checked here, never by a test)", "measured", "target", "met"))
    for text, v, target, ok in series_targets(sizes, catalogue):
        if v != v:  # a contender was left out of that pass
            out("%-50s %9s %9s  %s" % (text, "-", target, "not measured"))
            continue
        out("%-50s %9.3f %9s  %s" % (text, v, target, "-" if ok is None else "pass" if ok else "MISS"))
    traced = [s for s in sizes if s.trace]
    if traced:
        lines.extend(trace_report(traced))
    return lines


def trace_report(traced):
    """The no-change pass at two sizes: which calls grow faster than the
    files. The full pass at the smallest size: the directories read while
    copies are made, per directory."""
    lines = []
    out = lines.append
    if len(traced) >= 2:
        a, b = traced[0], traced[1]
        ta, tb = a.trace["nochange"], b.trace["nochange"]
        ratio = b.files / a.files
        out("")
        out("Trace of one no-change pass at %d and %d files (file ratio %.2f); marked: grows over 1.2 x the files"
            % (a.files, b.files, ratio))
        out("%-44s %12s %12s %8s" % ("call", "at %d" % a.files, "at %d" % b.files, "growth"))
        rows = [("directory bytes read (getdents64)", ta["dir_bytes"], tb["dir_bytes"]),
                ("directory opens (openat O_DIRECTORY)", ta["dir_opens"], tb["dir_opens"])]
        for source, top in (("strace", 8), ("relay", 30)):
            names = set(ta[source]) | set(tb[source])
            for n in sorted(names, key=lambda n: -tb[source].get(n, 0))[:top]:
                rows.append((("system call " if source == "strace" else "") + n, ta[source].get(n, 0),
                             tb[source].get(n, 0)))
        for name, x, y in rows:
            growth = y / x if x else float("inf")
            out("%-44s %12d %12d %8.2f%s" % (name[:44], x, y, growth, "  <-- faster" if growth > 1.2 * ratio else ""))
    for s in traced:
        full = s.trace.get("full")
        if not full:
            continue
        out("")
        out("Trace of one full pass at %d files: directories read (getdents64), by bytes; %d opens, %.0f MB in all"
            % (s.files, full["dir_opens"], full["dir_bytes"] / 1e6))
        out("%-40s %8s %8s %10s %10s %12s" % ("directory (below the size's root)", "files", "opens", "opens/file",
                                              "MB", "KB/file"))
        install = os.path.join(CACHE, s.scale, "install")
        for directory, (opens, nbytes) in full["per_dir"]:
            rel = directory.split("/targets/", 1)[-1]
            inner = rel.split("/", 1)[1] if "/" in rel else ""
            try:
                files = len(os.listdir(os.path.join(install, inner))) if inner and rel.startswith("ENGINE") else 0
            except OSError:
                files = 0
            out("%-40s %8s %8d %10s %10.1f %12s" % (("targets/" + rel if "/targets/" in directory else rel)[-40:],
                                                    files or "-", opens, "%.2f" % (opens / files) if files else "-",
                                                    nbytes / 1e6, "%.1f" % (nbytes / files / 1e3) if files else "-"))
    return lines


# The drive's requests as the report groups them (a group's requests added).
CALL_GROUPS = [("names", ("getattr", "access")), ("opens", ("open", "create")), ("diropen", ("opendir",)),
               ("closes", ("close",)), ("reads", ("read",)), ("writes", ("write",)), ("flushes", ("fsync",)),
               ("listings", ("readdir",)), ("volume", ("statfs",)),
               ("changes", ("mkdir", "unlink", "rmdir", "rename", "link", "truncate", "utimens", "chmod", "chown",
                            "setxattr", "removexattr", "fallocate"))]
# Not charged: they come with the answers of a share (see bench/sharefs.c).
FREE_CALLS = ("release", "releasedir", "getxattr", "listxattr", "ioctl")


def charged(calls):
    return sum(v for k, v in calls.items() if k in dict.fromkeys(n for _, g in CALL_GROUPS for n in g))


def call_groups(calls):
    return [sum(calls.get(n, 0) for n in names) for _, names in CALL_GROUPS]


def share_report(res):
    lines = []
    out = lines.append
    times = {tuple(k.split("/", 1)): v for k, v in res["times"].items()}
    calls = {tuple(k.split("/", 1)): v for k, v in res["calls"].items()}
    out("")
    out("Slow share (%d files into drive S:, %.1f ms a request, %.1f ms a flush), seconds: medians of %d full"
        % (res["files"], res["delay_us"] / 1000, res["flush_delay_us"] / 1000, len(times[("full", "engine")])))
    out("passes and %d rounds of the others" % len(times[("nochange", "engine")]))
    out("%-30s %10s %10s %10s" % ("contender", "full", "no change", "5% changed"))
    labels = {"engine": "engine (BackupRunThread)", "naive": "naive CopyFileA mirror", "xcopy": "xcopy /E /I /Y /D",
              "lists": "floor: list both trees once"}
    for who in SHARE_CONTENDERS:
        out("%-30s %10.3f %10.3f %10.3f" % ((labels[who],) + tuple(median(times[(k, who)]) for k in KINDS)))
    out("(5%% changed: %d files per round, the live databases among them)" % median(res["changed"]))
    out("")
    out("Requests the share answered per pass (medians), and per copied file")
    out("%-8s %-11s %8s %8s" % ("who", "pass", "requests", "per file") +
        "".join("%9s" % name for name, _ in CALL_GROUPS))
    for who in SHARE_CONTENDERS:
        for kind in KINDS:
            runs = calls.get((kind, who), [])
            if not runs:
                continue
            copied = res["files"] if kind == "full" else median(res["changed"]) if kind == "changed" else 0
            total = median([charged(x) for x in runs])
            groups = [median([call_groups(x)[i] for x in runs]) for i in range(len(CALL_GROUPS))]
            per = (lambda v: "%9.2f" % (v / copied)) if copied and who != "lists" else (lambda v: "%9.0f" % v)
            out("%-8s %-11s %8.0f %8s" % (who, KIND_LABELS[kind], total,
                                          "%.2f" % (total / copied) if copied and who != "lists" else "-") +
                "".join(per(g) for g in groups))
    out("(per file for the full and 5% passes of the mirrors; whole counts for the rest)")
    out("")
    out("%-50s %9s %9s  %s" % ("target on the share (checked here, never by a test)", "measured", "target", "met"))
    for text, a, b, kind, target in (("full: engine / naive", "engine", "naive", "full", 0.3),
                                     ("5% changed: engine / naive", "engine", "naive", "changed", 0.3),
                                     ("no change: engine / list-both floor", "engine", "lists", "nochange", 1.3)):
        v = ratio_rows(times, a, b, kind)
        out("%-50s %9.3f %9s  %s" % (text, v, "<= %.2f" % target, "pass" if v <= target else "MISS"))
    for text, a, b, kind in (("full: engine / xcopy", "engine", "xcopy", "full"),
                             ("5% changed: engine / xcopy", "engine", "xcopy", "changed"),
                             ("no change: engine / naive", "engine", "naive", "nochange")):
        out("%-50s %9.3f" % (text, ratio_rows(times, a, b, kind)))
    out("(the share's case: %.0f s)" % res.get("wall_s", 0))
    return lines


def calls_report(res, series=None):
    lines = []
    out = lines.append
    sizes = res["sizes"]
    local = {s.scale: s for s in series or []}
    out("")
    out("The engine on a drive that finds names in any case (no waits; Wine looks new names up without reading")
    out("the directory): seconds, and per copied file microseconds and the drive's requests")
    out("%-8s %-11s %9s %9s %9s %9s" % ("files", "pass", "seconds", "copied", "us/file", "req/file") +
        "".join("%9s" % name for name, _ in CALL_GROUPS) + "%10s" % "local s")
    for rec in sizes:
        for kind in KINDS:
            copied = rec["files"] if kind == "full" else rec.get("changed", 0) if kind == "changed" else 0
            t = rec["times"][kind]
            calls = rec["calls"][kind]
            groups = call_groups(calls)
            size = local.get(rec["scale"])
            if kind == "full" and rec.get("local_full"):
                here = "%10.3f" % rec["local_full"]
            else:
                here = "%10.3f" % series_median(size, kind, "engine") if size else "%10s" % "-"
            if copied:
                out("%-8d %-11s %9.3f %9d %9.1f %9.2f" % (rec["files"], KIND_LABELS[kind], t, copied,
                                                          t / copied * 1e6, charged(calls) / copied) +
                    "".join("%9.2f" % (g / copied) for g in groups) + here)
            else:
                out("%-8d %-11s %9.3f %9s %9s %9s" % (rec["files"], KIND_LABELS[kind], t, "-", "-",
                                                      "%d" % charged(calls)) +
                    "".join("%9d" % g for g in groups) + here)
    if len(sizes) >= 2:
        a, b = sizes[0], sizes[-1]
        ratio = (b["times"]["full"] / b["files"]) / (a["times"]["full"] / a["files"])
        calls_ratio = (charged(b["calls"]["full"]) / b["files"]) / (charged(a["calls"]["full"]) / a["files"])
        out("full pass per file, %d against %d files: time %.2f x, requests %.2f x"
            % (b["files"], a["files"], ratio, calls_ratio))
    out("(no change: whole counts; local s: the same pass into a local target in this run, where it ran)")
    out("(the case: %.0f s)" % res.get("wall_s", 0))
    return lines


def print_report(sections):
    lines = []
    out = lines.append
    out("")
    out("TAVRO Start benchmarks: medians of %d interleaved rounds%s" % (RUNS, " (quick)" if QUICK else ""))
    if "backup" in sections:
        times, peaks, changed, files = sections["backup"]
        out("")
        out("Backup of the small installation (%d files), seconds" % files)
        out("%-30s %10s %10s %10s" % ("contender", "full", "no change", "5% changed"))
        labels = {"engine": "engine (BackupRunThread)", "xcopy": "xcopy /E /I /Y /D", "naive": "naive CopyFileA mirror",
                  "floor": "floor: enumerate + open each", "attrs": "enumerate + GetFileAttributesEx",
                  "lists": "floor: list both trees once",
                  "enum": "enumeration alone", "cp": "native cp -a (-u)", "rsync": "native rsync -a"}
        for who in MIRRORS + PROBES:
            out("%-30s %10.3f %10.3f %10.3f" % (labels[who], median(times[("full", who)]),
                                                median(times[("nochange", who)]), median(times[("changed", who)])))
        out("(5%% changed: %d files per round, the live databases among them)" % median(changed))
        out("")
        out("%-46s %9s %9s  %s" % ("ratio (per round, then median)", "measured", "target", "met"))

        def row(text, value, target, ok):
            out("%-46s %9.3f %9s  %s" % (text, value, target, "yes" if ok else "NO"))

        v = ratio_rows(times, "engine", "naive", "full")
        row("full: engine / naive CopyFileA mirror", v, "<= 0.90", v <= 0.90)
        v = ratio_rows(times, "engine", "rsync", "nochange")
        row("no change: engine / native rsync -a", v, "<= 1.00", v <= 1.00)
        v = ratio_rows(times, "engine", "lists", "nochange")
        row("no change: engine / list-both-trees floor", v, "<= 1.50", v <= 1.50)
        v = ratio_rows(times, "engine", "naive", "changed")
        row("5% changed: engine / naive CopyFileA mirror", v, "<= 0.40", v <= 0.40)
        shares = [(c - n) / c for c, n in zip(times[("changed", "engine")], times[("nochange", "engine")]) if c > 0]
        v = median(shares)
        row("5% changed: engine's share spent copying", v, "> 0.5", v > 0.5)
        for text, peer, kind in (("full: engine / xcopy", "xcopy", "full"),
                                 ("full: engine / native rsync -a", "rsync", "full"),
                                 ("no change: engine / open-per-file floor", "floor", "nochange"),
                                 ("no change: engine / xcopy", "xcopy", "nochange"),
                                 ("5% changed: engine / xcopy", "xcopy", "changed"),
                                 ("5% changed: engine / native rsync -a", "rsync", "changed")):
            out("%-46s %9.3f" % (text, ratio_rows(times, "engine", peer, kind)))
    if "safecopy" in sections:
        directory, data = sections["safecopy"]
        labels = {"plain+attrs": "CopyFileA (naive)", "engine": "engine: listing + SafeCopyFileOver",
                  "engine-quiet": "engine without the version check", "engine-flush": "engine without the flush",
                  "safe": "SafeCopyFile, its own look-up",
                  "staged+attrs": "temp in side dir, MoveFileEx", "renamed": "side dir, handle rename, no check"}
        out("")
        out("Copies into one directory of %d files (%s): new, then again over them" % (
            data[(SAFECOPY_METHODS[0], "files")][0], directory))
        out("%-34s %8s %9s %10s %10s %8s %8s" % ("method", "new s", "replace s", "ms/f first", "ms/f last",
                                                  "new/nv", "repl/nv"))
        for m in SAFECOPY_METHODS:
            new = [a / b for a, b in zip(data[(m, "new_s")], data[("plain+attrs", "new_s")])]
            rep = [a / b for a, b in zip(data[(m, "replace_s")], data[("plain+attrs", "replace_s")])]
            out("%-34s %8.3f %9.3f %10.3f %10.3f %8.2f %8.2f" % (
                labels[m], median(data[(m, "new_s")]), median(data[(m, "replace_s")]), median(data[(m, "first_ms")]),
                median(data[(m, "last_ms")]), median(new), median(rep)))
        new = median([a / b for a, b in zip(data[("engine", "new_s")], data[("plain+attrs", "new_s")])])
        rep = median([a / b for a, b in zip(data[("engine", "replace_s")], data[("plain+attrs", "replace_s")])])
        out("%-46s %9.2f %9s  %s" % ("engine / CopyFileA, new files", new, "<= 0.90", "yes" if new <= 0.90 else "NO"))
        out("%-46s %9.2f %9s  %s" % ("engine / CopyFileA, over the copies", rep, "<= 1.00",
                                     "yes" if rep <= 1.00 else "NO"))
    if "restore" in sections:
        r = sections["restore"]
        out("")
        out("Restores (8 MiB table + 3 MiB memo; 24 account files of 64 KiB): seconds, and the record on its own")
        out("%-46s %9.3f" % ("Daily restore", r["daily_s"]))
        out("%-46s %9.3f" % ("Info restore", r["info_s"]))
        out("%-46s %9.2f ms  (%.1f%% of the restore)" % ("record of 2 files: written, flushed, removed",
                                                          r["record2_ms"], r["record2_ms"] / 10 / r["daily_s"]))
        out("%-46s %9.2f ms  (%.1f%% of the restore)" % ("record of 24 files: written, flushed, removed",
                                                          r["record24_ms"], r["record24_ms"] / 10 / r["info_s"]))
    if "catalogue" in sections:
        res = sections["catalogue"]
        out("")
        out("Catalogue: snapshots in one LAST directory, seconds")
        out("%-12s %12s %14s %22s %9s" % ("snapshots", "product", "us/snapshot", "repeated (scaled)", "speed-up"))
        for count, rows in sorted(res.items()):
            product = median([r["product_s"] for r in rows])
            straight = median([r["straight_s"] for r in rows])
            speedup = median([r["straight_s"] / r["product_s"] for r in rows])
            out("%-12d %12.4f %14.2f %14.1f (%3d/%d) %9.0f" % (count, product, product / count * 1e6, straight,
                                                               rows[0]["run"], rows[0]["passes"], speedup))
    if "idle" in sections:
        res = sections["idle"]
        out("")
        out("Idle, no suite program running: CPU seconds per %.0f s window" % IDLE_SECONDS)
        out("%-30s %9s %11s %9s %12s %9s" % ("program", "process", "wineserver", "total", "ini w-opens", "ini mods"))
        for n in IDLE_PROGRAMS:
            rs = res[n]
            out("%-30s %9.3f %11.3f %9.3f %12.0f %9.0f" % (
                {"tvstart": "tvstart.exe", "bare": "bare 100 ms tick", "bare_clock": "bare + clock once a second",
                 "bare_rewrite": "bare + key rewrite each tick"}[n],
                median([x["cpu"] for x in rs]), median([x["server"] for x in rs]),
                median([x["cpu"] + x["server"] for x in rs]), median([x["write_opens"] for x in rs]),
                median([x["modifies"] for x in rs])))
        writes = max(x["write_opens"] + x["modifies"] for x in res["tvstart"])
        for bare, label in (("bare_clock", "bare + clock"), ("bare", "bare")):
            proc = median([a["cpu"] / b["cpu"] for a, b in zip(res["tvstart"], res[bare]) if b["cpu"] > 0])
            total = median([(a["cpu"] + a["server"]) / (b["cpu"] + b["server"])
                            for a, b in zip(res["tvstart"], res[bare]) if b["cpu"] + b["server"] > 0])
            out("%-46s %9.2f %9s  %s" % ("tvstart / %s, process CPU" % label, proc, "<= 1.05",
                                         "yes" if proc <= 1.05 else "NO"))
            out("%-46s %9.2f %9s  %s" % ("tvstart / %s, process + wineserver" % label, total, "<= 1.05",
                                         "yes" if total <= 1.05 else "NO"))
        out("%-46s %9.0f %9s  %s" % ("tvstart ini writes in any window", writes, "0", "yes" if writes == 0 else "NO"))
    if "series" in sections:
        lines.extend(series_report(sections["series"], sections.get("catalogue")))
    if "share" in sections:
        lines.extend(share_report(sections["share"]))
    if "calls" in sections:
        lines.extend(calls_report(sections["calls"], sections.get("series")))
    if "lifecycle" in sections:
        res = sections["lifecycle"]
        out("")
        out("Start-up and close, milliseconds (no window manager under Xvfb)")
        columns = [("start", "start->dialog"), ("close", "close->end"), ("close_nowm", "same, no WM wait"),
                   ("second", "2nd copy->end")]
        out("%-30s" % "program" + "".join("%17s" % title for _, title in columns))
        for n, label in (("tvstart", "tvstart.exe"), ("bare", "bare dialog + tray icon")):
            out("%-30s" % label + "".join("%17.0f" % median(res[n][key]) for key, _ in columns))
        ratios = {key: median([a / b for a, b in zip(res["tvstart"][key], res["bare"][key]) if b > 0])
                  for key, _ in columns}
        out("%-30s" % "tvstart / bare (per round)" + "".join("%17.2f" % ratios[key] for key, _ in columns))
        out("%-46s %9.2f %9s  %s" % ("start: tvstart / bare, to the dialog shown", ratios["start"], "<= 1.20",
                                     "yes" if ratios["start"] <= 1.20 else "NO"))
        out("%-46s %9.2f %9s  %s" % ("second copy: tvstart / bare, start to end", ratios["second"], "<= 1.20",
                                     "yes" if ratios["second"] <= 1.20 else "NO"))
    print("\n".join(lines))
    return "\n".join(lines)


def main():
    wanted = ONLY or {"backup", "safecopy", "restore", "catalogue", "idle", "series", "share", "calls", "lifecycle"}
    sections = {}
    started = time.monotonic()
    subprocess.run([WINESERVER, "-p", "900"])  # already running is fine
    wine([os.path.join(BIN, "bench_peers.exe"), "noop"])
    sizes = []
    if "backup" in wanted:
        times, peaks, changed, small_files, trace, disk = backup_cases("small")
        sections["backup"] = (times, peaks, changed, small_files)
        if "small" in SERIES and not RULES_OFF:
            sizes.append(from_backup_section(times, peaks, changed, small_files))
            sizes[-1].trace, sizes[-1].disk = trace, disk
    if "safecopy" in wanted:
        sections["safecopy"] = safecopy_cases("small")
    if "restore" in wanted:
        sections["restore"] = restore_case()
    if "catalogue" in wanted:
        sections["catalogue"] = catalogue_case()
    if "series" in wanted:
        wall = {}
        for scale in SERIES:
            if any(s.scale == scale for s in sizes):
                continue
            begun = time.monotonic()
            big = scale != "small"
            sizes.append(series_case(scale, sizes, LARGE_RUNS if big else RUNS, SERIES_RUNS if big else RUNS))
            wall[scale] = time.monotonic() - begun
            log("series %s done in %.0f s" % (scale, wall[scale]))
        sections["series"] = sizes
        with open(os.path.join(CACHE, "series.json"), "w") as f:
            json.dump({"sizes": [s.as_json() for s in sizes], "wall_s": wall, "naive_limit_s": NAIVE_LIMIT,
                       "catalogue": {str(n): rows for n, rows in (sections.get("catalogue") or {}).items()}},
                      f, indent=1)
    if "share" in wanted:
        begun = time.monotonic()
        sections["share"] = share_case()
        sections["share"]["wall_s"] = time.monotonic() - begun
        with open(os.path.join(CACHE, "share.json"), "w") as f:
            json.dump(sections["share"], f, indent=1)
    if "calls" in wanted:
        begun = time.monotonic()
        sections["calls"] = {"sizes": calls_case(), "wall_s": 0}
        sections["calls"]["wall_s"] = time.monotonic() - begun
        with open(os.path.join(CACHE, "calls.json"), "w") as f:
            json.dump(sections["calls"], f, indent=1)
    if "idle" in wanted:
        sections["idle"] = idle_case()
    if "lifecycle" in wanted:
        sections["lifecycle"] = lifecycle_case()
    report = print_report(sections)
    report += "\n(%.0f s in all)\n" % (time.monotonic() - started)
    print("(%.0f s in all)" % (time.monotonic() - started))
    with open(os.path.join(CACHE, "last-report.txt"), "w") as f:
        f.write(report)


def report_from(path):
    """Prints the series and the catalogue again from a series.json."""
    with open(path) as f:
        data = json.load(f)
    if "delay_us" in data:
        print("\n".join(share_report(data)))
        return
    if "sizes" in data and data["sizes"] and "calls" in data["sizes"][0]:
        print("\n".join(calls_report(data)))
        return
    sizes = [SeriesSize.from_json(d) for d in data["sizes"]]
    catalogue = {int(n): rows for n, rows in data.get("catalogue", {}).items()}
    print_report({"series": sizes, "catalogue": catalogue} if catalogue else {"series": sizes})


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--report":
        report_from(sys.argv[2])
    else:
        main()
