"""Page-stamped tables: the live writers and the reader that tells a whole
version from a torn or damaged copy.

A table is N pages of 4096 bytes. Page k carries the magic "TVPAGE01", the
generation of the pass that wrote it, k, N and the FNV-1a hash of its body;
body byte i (24 <= i < 4096) is (generation * 131 + k * 7 + i) & 0xFF. The
writer rewrites the table in place, page by page in order, without flushing,
as a database engine writes its table, so during a pass the live file mixes
two generations and between passes it holds one. The pair writer does the
same to a table and its memo, one transaction at a time.
"""
import os
import struct
import threading

PAGE = 4096
HEADER = 24
BODY = PAGE - HEADER
MAGIC = b"TVPAGE01"

# A body depends only on its first byte's value, so the 256 possible bodies
# and their hashes are made once.
_RUN = bytes(i & 0xFF for i in range(BODY + 256))


def _fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


_HASHES = [_fnv1a(_RUN[s:s + BODY]) for s in range(256)]


def _start(generation, index):
    return (generation * 131 + index * 7 + HEADER) & 0xFF


def page(generation, index, count):
    s = _start(generation, index)
    return MAGIC + struct.pack("<IIII", generation, index, count, _HASHES[s]) + _RUN[s:s + BODY]


def write_pass(path, generation, count, hold_time=False):
    """One pass of the writer: every page of generation rewritten in place
    (the file is made when missing), one write per page, no flush.

    hold_time models Windows where Linux differs: there a cached write
    through a handle does not move the file's last-write time, which is set
    when the handle closes. So each write's time is set back to the one the
    pass began with, and the pass's end sets it to the moment of the close.
    Linux moves the time with the write itself, so a look in the moment
    before it is set back still sees it move: the model errs towards a
    writer that is easier to catch, never harder."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        held = os.fstat(fd)
        for k in range(count):
            os.pwrite(fd, page(generation, k, count), k * PAGE)
            if hold_time:
                os.utime(fd, ns=(held.st_atime_ns, held.st_mtime_ns))
        if hold_time:
            os.utime(fd)
    finally:
        os.close(fd)


def classify(data, count=None):
    """('whole', g) when data is one whole version g; ('torn', gens) when
    every page is valid but generations differ; ('damaged', why) otherwise.
    count, when given, is the page count the table must have."""
    if len(data) == 0 or len(data) % PAGE:
        return ("damaged", "size %d is not a whole number of pages" % len(data))
    n = len(data) // PAGE
    if count is not None and n != count:
        return ("damaged", "%d pages, the table has %d" % (n, count))
    gens = set()
    view = memoryview(data)
    for k in range(n):
        at = k * PAGE
        if view[at:at + 8] != MAGIC:
            return ("damaged", "page %d has no magic" % k)
        g, index, pages, h = struct.unpack_from("<IIII", data, at + 8)
        s = _start(g, k)
        if index != k or pages != n or h != _HASHES[s] or view[at + HEADER:at + PAGE] != _RUN[s:s + BODY]:
            return ("damaged", "page %d is not valid" % k)
        gens.add(g)
    if len(gens) > 1:
        return ("torn", sorted(gens))
    return ("whole", gens.pop())


def look(path):
    """(inode, size, generation of page 0) of a table through one open, so
    the three belong to one file even while its name is being replaced; None
    when it cannot be opened. A copy under a real name is whole, so its first
    page names its one generation (None when that page carries none)."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return None
    try:
        st = os.fstat(fd)
        head = os.pread(fd, HEADER, 0)
    finally:
        os.close(fd)
    generation = struct.unpack_from("<I", head, 8)[0] if len(head) == HEADER and head[:8] == MAGIC else None
    return st.st_ino, st.st_size, generation


class PairWriter(threading.Thread):
    """The main program on the server writing a table and its memo as one
    transaction after another: each pass writes its generation into the memo
    first and then into the table, so while a pass goes on the pair holds
    two generations, and once its table is written the pair stands whole in
    that generation (recorded in stood). Passes come in bursts of one to
    burst[1], with a quiet spell of quiet_s seconds between bursts, as events
    come in; a pass once begun is always finished, so the pair stands whole
    when the writer stops. Each file's time moves only as its pass ends
    (write_pass's hold_time), as on Windows.

    generations is an iterator handing out new generation numbers (shared
    with any other writer of the same files)."""

    def __init__(self, table, table_pages, memo, memo_pages, generations, rng, burst=(1, 2), quiet_s=(0.4, 1.2)):
        super().__init__(daemon=True)
        self.table, self.table_pages = table, table_pages
        self.memo, self.memo_pages = memo, memo_pages
        self.generations = generations
        self.rng = rng
        self.burst = burst
        self.quiet_s = quiet_s
        self.stood = []
        self._halt = threading.Event()

    def run(self):
        while not self._halt.is_set():
            for _ in range(self.rng.randint(*self.burst)):
                generation = next(self.generations)
                write_pass(self.memo, generation, self.memo_pages, hold_time=True)
                write_pass(self.table, generation, self.table_pages, hold_time=True)
                self.stood.append(generation)
                if self._halt.is_set():
                    return
            self._halt.wait(self.rng.uniform(*self.quiet_s))

    def halt(self):
        """Stops after the pass under way; returns the generations that stood."""
        self._halt.set()
        self.join()
        return list(self.stood)
