#!/usr/bin/env python3
"""Writes a realistic, deterministic TAVRO installation for the benchmarks.

    gen_install.py SCALE DIR      SCALE is "small" (3,588 files, 303 MB),
                                  "large" (29,706 files, 1.9 GB) or "huge"
                                  (99,706 files, mostly caller texts and
                                  bitmaps in directories of 40,000 or more)
    gen_install.py catalogue DIR [COUNT]  a backup target whose Data\\LAST
                                  holds COUNT snapshots (default 10,000; DIR
                                  is the target)

The same seed gives the same names, bytes and last-write times on every
machine. Files already present with the right size are left as they are;
every last-write time is set again, so the changes a benchmark makes (it only
touches times) are undone by the next generation. A stamp file beside DIR
(DIR.stamp) records the scale, the generator version and a digest of the
plan; a different stamp empties DIR first.

Layout (below DIR, the WorkDir):
  Data            a day database (.db, .mb) for every day of the history
  Data\\Log        a month log database (.db, .mb) for every month
  Data\\CallerID   CallerID texts (*.txt)      Data\\Test   test texts (*.txt)
  Info            the 24 account database files
  Codetbl         settings files (*.ini)      Codetbl\\Basic, \\Custom  tables
  Doit            Doit tables (*.db)          Bitmap       small pictures
  Programs        vuduroda.ini, tvnet.ini (data only; the bench runs the
                  program from a directory of its own)
"""

import calendar
import datetime
import hashlib
import os
import random
import shutil
import sys

VERSION = 3
SEED = 0x7A5D0
KIB = 1024
MIB = 1024 * 1024

# The last day of the history; the bench pins the engine's clock to it.
LAST_DAY = datetime.date(2025, 12, 31)

FULL_INFO = ["account.db", "account.px", "phone.db", "phone.px", "notes.db", "notes.px", "notes.mb",
             "oc.db", "oc.px", "dispat.db", "prior.db", "prior.px", "fix_text.ini", "gprs.ini",
             "gps.ini", "patrol.ini"]
STATUS_INFO = ["status.db", "status.px", "tech.db", "tech.px", "gprs.db", "gprs.px", "testmode.db",
               "testmode.px"]

SCALES = {
    # years of day databases, years of month logs, CallerID texts, bitmaps
    "small": dict(day_years=1, month_years=3, callerid=600, bitmaps=2000, tests=20),
    "large": dict(day_years=10, month_years=10, callerid=10000, bitmaps=10000, tests=2000),
    # A centre that keeps every caller's text and every object's picture: the
    # growth is in two flat directories, not in the day tables.
    "huge": dict(day_years=10, month_years=10, callerid=45000, bitmaps=40000, tests=7000),
}


def skewed(rng, lo, hi, k):
    """A size between lo and hi, log-scaled and skewed towards lo by k."""
    return int(lo * (hi / lo) ** (rng.random() ** k)) // 512 * 512


def epoch(d, hour=23, minute=0, second=0):
    return calendar.timegm((d.year, d.month, d.day, hour, minute, second))


def plan(scale):
    """[(relative path, size, mtime)] in a fixed order."""
    cfg = SCALES[scale]
    rng = random.Random(SEED)
    files = []

    first_day = LAST_DAY - datetime.timedelta(days=365 * cfg["day_years"] - 1)
    day = first_day
    while day <= LAST_DAY:
        # Older days of a large centre were quieter: sizes grow towards today.
        age = (LAST_DAY - day).days / (365.0 * cfg["day_years"])
        growth = 1.0 - 0.6 * age
        stem = day.strftime("%Y%m%d")
        mtime = epoch(day, 23, 59, 0) if day < LAST_DAY else epoch(day, 11, 0, 0)
        files.append(("Data/%s.db" % stem, max(64 * KIB, int(skewed(rng, 64 * KIB, 2 * MIB, 2.2) * growth)), mtime))
        files.append(("Data/%s.mb" % stem, max(64 * KIB, int(skewed(rng, 64 * KIB, 512 * KIB, 2.0) * growth)), mtime))
        day += datetime.timedelta(days=1)

    for year in range(LAST_DAY.year - cfg["month_years"] + 1, LAST_DAY.year + 1):
        for month in range(1, 13):
            last = datetime.date(year, month, calendar.monthrange(year, month)[1])
            mtime = epoch(last, 23, 59, 30) if last < LAST_DAY else epoch(LAST_DAY, 11, 0, 30)
            stem = "%04d%02d" % (year, month)
            files.append(("Data/Log/%s.db" % stem, skewed(rng, 1 * MIB, 8 * MIB, 2.5), mtime))
            files.append(("Data/Log/%s.mb" % stem, skewed(rng, 64 * KIB, 1 * MIB, 2.0), mtime))

    def some_time():
        start = epoch(first_day, 0)
        return start + rng.randrange(epoch(LAST_DAY, 10) - start)

    for n in range(cfg["callerid"]):
        files.append(("Data/CallerID/%08d.txt" % (36100000 + n * 7), rng.randrange(120, 4 * KIB), some_time()))
    for n in range(cfg["tests"]):
        files.append(("Data/Test/test%04d.txt" % n, rng.randrange(200, 16 * KIB), some_time()))

    info_sizes = {".db": (256 * KIB, 4 * MIB), ".px": (16 * KIB, 512 * KIB), ".mb": (64 * KIB, 2 * MIB),
                  ".ini": (1 * KIB, 16 * KIB)}
    for name in FULL_INFO + STATUS_INFO:
        lo, hi = info_sizes[os.path.splitext(name)[1]]
        files.append(("Info/" + name, skewed(rng, lo, hi, 1.5), some_time()))

    for n in range(30):
        files.append(("Codetbl/code%02d.ini" % n, rng.randrange(1 * KIB, 24 * KIB), some_time()))
    for n in range(40):
        files.append(("Codetbl/Basic/basic%02d.db" % n, rng.randrange(4 * KIB, 256 * KIB), some_time()))
    for n in range(20):
        files.append(("Codetbl/Custom/cust%02d.db" % n, rng.randrange(4 * KIB, 128 * KIB), some_time()))
    for n in range(50):
        files.append(("Doit/doit%03d.db" % n, rng.randrange(4 * KIB, 192 * KIB), some_time()))
    for n in range(cfg["bitmaps"]):
        ext = ".bmp" if n % 3 else ".jpg"
        files.append(("Bitmap/obj%05d%s" % (n, ext), skewed(rng, 2 * KIB, 96 * KIB, 1.6), some_time()))

    files.append(("Programs/vuduroda.ini", 0, some_time()))
    files.append(("Programs/tvnet.ini", 0, some_time()))
    return files


def ini_text(name):
    if name.endswith("tvnet.ini"):
        return b"[TvNet]\r\nServerClient=0\r\n"
    return (b"[Directory]\r\nDir=C:\\VUDURODA.V1\r\nBackup=C:\\VUDURODA.V1\\Backup\r\n"
            b"[System5]\r\nAutoBackup=1\r\nAutoBackupTimeMin=5\r\nLastDailyBackupNo=60\r\n")


def generate(scale, root):
    files = plan(scale)
    stamp_path = root.rstrip("/") + ".stamp"
    digest = hashlib.sha256(repr(files).encode()).hexdigest()[:16]
    stamp = "tvbench %d %s %d %s\n" % (VERSION, scale, SEED, digest)
    if os.path.isdir(root):
        try:
            with open(stamp_path) as f:
                current = f.read()
        except OSError:
            current = ""
        if current != stamp:
            shutil.rmtree(root)
    os.makedirs(root, exist_ok=True)

    pool = random.Random(SEED ^ 0x5EED).randbytes(4 * MIB)
    picker = random.Random(SEED + 1)
    written = 0
    total = 0
    for rel, size, mtime in files:
        path = os.path.join(root, rel)
        offset = picker.randrange(len(pool))  # drawn for every file, so the bytes never depend on what exists
        content = ini_text(rel) if size == 0 else None
        want = len(content) if content is not None else size
        total += want
        try:
            present = os.path.getsize(path) == want
        except OSError:
            present = False
        if not present:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                if content is not None:
                    f.write(content)
                else:
                    header = ("TVBENCH %s\r\n" % rel).encode()
                    f.write(header)
                    left = size - len(header)
                    view = memoryview(pool)
                    while left > 0:
                        chunk = view[offset:offset + left]
                        f.write(chunk)
                        left -= len(chunk)
                        offset = 0
            written += 1
        os.utime(path, (mtime, mtime))
    with open(stamp_path, "w") as f:
        f.write(stamp)
    print("%s: %d files, %.0f MB (%d written) in %s" % (scale, len(files), total / 1e6, written, root))


def generate_catalogue(root, count=10000):
    """A target with count snapshot pairs (STEM.db, STEM.mb) in Data\\LAST, a
    year of runs apart by irregular gaps, plus names a listing must skip."""
    last = os.path.join(root, "Data", "LAST")
    stamp_path = root.rstrip("/") + ".stamp"
    stamp = "tvbench %d catalogue %d %d\n" % (VERSION, SEED, count)
    try:
        with open(stamp_path) as f:
            if f.read() == stamp and len(os.listdir(last)) == 2 * count + 2:
                print("catalogue: %d snapshots in %s (present)" % (count, last))
                return
    except OSError:
        pass
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(last)
    rng = random.Random(SEED + 2)
    stem = epoch(LAST_DAY - datetime.timedelta(days=365), 8)
    stems = []
    for _ in range(count):
        stem += rng.randrange(600, 5400)
        stems.append(stem)
    rng.shuffle(stems)  # the directory's order is not the time order
    for value in stems:
        for ext in (".db", ".mb"):
            with open(os.path.join(last, "%d%s" % (value, ext)), "wb") as f:
                f.write(("TVBENCH %d%s\r\n" % (value, ext)).encode().ljust(1024, b"."))
            os.utime(os.path.join(last, "%d%s" % (value, ext)), (value, value))
    for name in ("notes.db", ".1735700000.db.tvpart"):
        with open(os.path.join(last, name), "wb") as f:
            f.write(b"not a snapshot\r\n")
    with open(stamp_path, "w") as f:
        f.write(stamp)
    print("catalogue: %d snapshots in %s" % (count, last))


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "catalogue":
        generate_catalogue(sys.argv[2], *(int(a) for a in sys.argv[3:]))
    elif len(sys.argv) == 3 and sys.argv[1] in SCALES:
        generate(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)
