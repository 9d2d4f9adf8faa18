#!/usr/bin/env python3
"""Runs the benchmarks and prints one table of medians.

Called by scripts/bench, which has set WINEPREFIX, DISPLAY and built TV_BUILD.
Every case runs in rounds; within a round each contender runs once, in an
order that rotates from round to round, and every ratio is computed from the
two figures of the same round before the median is taken.

Environment:
  TV_BENCH_QUICK=1     3 rounds, 20 s idle windows, no large installation
  TV_BENCH_RUNS=N      rounds per case (default 5, quick 3)
  TV_BENCH_IDLE_SECONDS=S   idle window (default 120, quick 20)
  TV_BENCH_LARGE_RUNS=N     full backups of the large installation (default 1;
                       0 skips it; each takes minutes under Wine)
  TV_BENCH_ONLY=a,b    only these sections: backup, safecopy, catalogue, idle,
                       memory, lifecycle
"""

import ctypes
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
CACHE = os.path.join(os.environ.get("TV_CACHE", os.path.join(REPO, ".cache")), "bench")
# scripts/env.sh names the Wine programs.
WINE = os.environ.get("TV_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("TV_WINESERVER", "/usr/lib/wine/wineserver")
BIN = os.path.join(BUILD, "bench")
XCOPY = "C:\\windows\\system32\\xcopy.exe"

QUICK = os.environ.get("TV_BENCH_QUICK") == "1"
RUNS = int(os.environ.get("TV_BENCH_RUNS", "3" if QUICK else "5"))
IDLE_SECONDS = float(os.environ.get("TV_BENCH_IDLE_SECONDS", "20" if QUICK else "120"))
LARGE_RUNS = int(os.environ.get("TV_BENCH_LARGE_RUNS", "0" if QUICK else "1"))
ONLY = set(filter(None, os.environ.get("TV_BENCH_ONLY", "").split(",")))
CATALOGUE_PASSES = 100 if QUICK else 300

# The engine's clock is pinned to the last generated day, so that day's and
# month's databases are the live ones; each run gets its own minute.
PINNED_DAY = gen_install.LAST_DAY.strftime("%Y%m%d")
LIVE_FILES = ["Data/%s.db" % PINNED_DAY, "Data/%s.mb" % PINNED_DAY,
              "Data/Log/%s.db" % PINNED_DAY[:6], "Data/Log/%s.mb" % PINNED_DAY[:6]]
CHANGE_BASE = gen_install.epoch(gen_install.LAST_DAY, 12)


def log(text):
    print("[bench] " + text, file=sys.stderr, flush=True)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(args, cwd=None, prefix=None):
    """Runs a Windows program; its output goes through files, not pipes: the
    first program of a Wine server starts its services, which inherit the
    standard handles and would keep a pipe open long after the program."""
    env = dict(os.environ)
    if prefix:
        env["WINEPREFIX"] = prefix
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([WINE] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err).returncode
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


def median(values):
    return statistics.median(values) if values else float("nan")


# --- the installation and its mirrors -------------------------------------

def installation(scale):
    root = os.path.join(CACHE, scale)
    install = os.path.join(root, "install")
    gen_install.generate(scale, install)
    return root, install


def engine_program_dir(root, install, target):
    programs = os.path.join(root, "programs")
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
    def __init__(self, root, install):
        self.root = root
        self.install = install
        self.targets = os.path.join(root, "targets")
        os.makedirs(self.targets, exist_ok=True)
        # CreateBackupTree makes the target's own directory in upper case.
        self.engine_target = os.path.join(self.targets, "ENGINE")
        self.programs = engine_program_dir(root, install, self.engine_target)
        self.empty = os.path.join(self.targets, "EMPTY")
        os.makedirs(self.empty, exist_ok=True)
        self.runs = 0
        self.peak_kb = []

    def target(self, who):
        return self.engine_target if who == "engine" else os.path.join(self.targets, who)

    def clear(self, who):
        remove(self.target(who))

    def run(self, who, kind):
        """Seconds one contender takes; kind is full, nochange or changed."""
        src, dst = self.install, self.target(who)
        # What the previous contender left unwritten would be written back
        # during this one's time: the figures then measured the order.
        os.sync()
        if who == "engine":
            self.runs += 1
            stamp = "%s12%02d00" % (PINNED_DAY, self.runs % 60)
            done = must(wine([os.path.join(BIN, "bench_backup.exe"), winpath(self.programs), stamp]), "engine")
            f = fields(done.stdout)
            self.peak_kb.append((kind, f["peak_ws_kb"]))
            return f["elapsed_s"]
        if who == "xcopy":
            done = must(wine([os.path.join(BIN, "bench_peers.exe"), "launch", XCOPY, winpath(src), winpath(dst),
                              "/E", "/I", "/Y", "/D"], cwd=BIN), "xcopy")
            return fields(done.stderr)["launch_elapsed_s"] - self.start_cost()
        if who in ("naive", "floor", "attrs", "lists"):
            if who != "naive":
                dst = self.empty if kind == "full" else self.target("naive")
            done = must(wine([os.path.join(BIN, "bench_peers.exe"), who, winpath(src), winpath(dst)]), who)
            return fields(done.stdout)["elapsed_s"]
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

    def start_cost(self):
        """What starting a process from the launcher costs (taken off xcopy)."""
        done = must(wine([os.path.join(BIN, "bench_peers.exe"), "launch", "bench_peers.exe", "noop"], cwd=BIN), "noop")
        return fields(done.stderr)["launch_elapsed_s"]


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
    gen_install.generate(scale, install)  # undo the changed times
    return times, c.peak_kb, changed_counts, len(backed_up_files(install))


# --- the fail-safe copy ---------------------------------------------------

SAFECOPY_METHODS = ["plain+attrs", "engine", "safe", "staged+attrs", "renamed"]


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
            os.sync()
            done = must(wine([os.path.join(BIN, "bench_safecopy.exe"), m, winpath(os.path.join(install, directory)),
                              winpath(dst)]), "safe copy " + m)
            for k, v in fields(done.stdout).items():
                out.setdefault((m, k), []).append(v)
            remove(dst)
            remove(dst + ".stage")
        log("safe copy round %d/%d" % (r + 1, RUNS))
    return directory, out


# --- the catalogue --------------------------------------------------------

def catalogue_case():
    target = os.path.join(CACHE, "catalogue", "TARGET")
    gen_install.generate_catalogue(target)
    done = must(wine([os.path.join(BIN, "bench_catalogue.exe"), winpath(target), str(RUNS), str(CATALOGUE_PASSES)]),
                "catalogue")
    rows = [fields(line) for line in done.stdout.splitlines() if line.startswith("round=")]
    return rows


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


# --- memory ---------------------------------------------------------------

def memory_case(small_peaks):
    root, install = installation("large")
    c = Contenders(root, install)
    peaks = []
    for r in range(LARGE_RUNS):
        log("memory: full backup of the large installation %d/%d" % (r + 1, LARGE_RUNS))
        c.clear("engine")
        seconds = c.run("engine", "full")
        if r == 0:
            check_mirror(install, c.target("engine"), "engine")
        c.clear("naive")
        naive_seconds = c.run("naive", "full")
        # (engine's peak working set in KB, engine's seconds, naive mirror's seconds)
        peaks.append((c.peak_kb[-1][1], seconds, naive_seconds))
        if r == 0:
            check_mirror(install, c.target("naive"), "naive")
        c.clear("naive")
    # The passes that follow are quick; they show whether anything held per
    # file stays with the process.
    for r in range(RUNS):
        c.run("engine", "nochange")
    remove(c.target("engine"))
    return peaks, [kb for kind, kb in c.peak_kb if kind != "full"], len(backed_up_files(install))


# --- the table ------------------------------------------------------------

def ratio_rows(times, a, b, kind):
    pairs = [x / y for x, y in zip(times[(kind, a)], times[(kind, b)]) if y > 0]
    return median(pairs)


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
    if "catalogue" in sections:
        rows = sections["catalogue"]
        out("")
        out("Catalogue: 10,000 snapshots in one LAST directory, seconds")
        product = median([r["product_s"] for r in rows])
        straight = median([r["straight_s"] for r in rows])
        speedup = median([r["straight_s"] / r["product_s"] for r in rows])
        out("%-46s %9.4f" % ("product (ListSnapshots)", product))
        out("%-46s %9.1f" % ("repeated selection (%d of %d passes, scaled)" % (rows[0]["run"], rows[0]["passes"]),
                             straight))
        out("%-46s %9.0f %9s  %s" % ("speed-up (per round, then median)", speedup, ">= 50", "yes" if speedup >= 50 else "NO"))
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
    if "memory" in sections:
        large_peaks, large_pass_peaks, large_files, small_peaks, small_files = sections["memory"]
        out("")
        out("Memory: peak working set of the engine's process, MB")
        small = median(small_peaks) / 1024
        out("%-46s %9.1f" % ("small installation (%d files), full backups" % small_files, small))
        if large_peaks:
            large = max(p[0] for p in large_peaks) / 1024
            out("%-46s %9.1f  (%d run%s, %.0f s each)" % ("large installation (%d files), full backup" % large_files,
                                                           large, len(large_peaks), "s" if len(large_peaks) > 1 else "",
                                                           median([p[1] for p in large_peaks])))
            out("%-46s %9.1f %9s  %s" % ("large - small", large - small, "<= 10", "yes" if large - small <= 10 else "NO"))
            v = median([p[1] / p[2] for p in large_peaks])
            out("%-46s %9.3f %9s  %s  (naive %.0f s)" % ("large full: engine / naive CopyFileA mirror", v, "<= 0.90",
                                                       "yes" if v <= 0.90 else "NO", median([p[2] for p in large_peaks])))
        if large_pass_peaks:
            out("%-46s %9.1f" % ("large installation, no-change passes", median(large_pass_peaks) / 1024))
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
    wanted = ONLY or {"backup", "safecopy", "catalogue", "idle", "memory", "lifecycle"}
    sections = {}
    started = time.monotonic()
    subprocess.run([WINESERVER, "-p", "900"])  # already running is fine
    wine([os.path.join(BIN, "bench_peers.exe"), "noop"])
    small_peaks, small_files = [], 0
    if "backup" in wanted:
        times, peaks, changed, small_files = backup_cases("small")
        sections["backup"] = (times, peaks, changed, small_files)
        small_peaks = [kb for kind, kb in peaks if kind == "full"]
    if "safecopy" in wanted:
        sections["safecopy"] = safecopy_cases("small")
    if "catalogue" in wanted:
        sections["catalogue"] = catalogue_case()
    if "memory" in wanted and (LARGE_RUNS > 0 or small_peaks):
        large = memory_case(small_peaks) if LARGE_RUNS > 0 else ([], [], 0)
        sections["memory"] = (large[0], large[1], large[2], small_peaks, small_files)
    if "idle" in wanted:
        sections["idle"] = idle_case()
    if "lifecycle" in wanted:
        sections["lifecycle"] = lifecycle_case()
    report = print_report(sections)
    report += "\n(%.0f s in all)\n" % (time.monotonic() - started)
    print("(%.0f s in all)" % (time.monotonic() - started))
    with open(os.path.join(CACHE, "last-report.txt"), "w") as f:
        f.write(report)


if __name__ == "__main__":
    main()
