#!/usr/bin/env python3
"""The deep pass at disk scale: time, peak memory and reads, beside the plain scan in one run.

Works through the command line only (`rozodo-cli scan --json IMAGE`, the same with --deep), so
it measures whichever deep pass the build has. Every image is made here, in --workdir, from a
seed (--seed), and kept there with a small .recipe file beside it: a later run with the same
recipe reuses it instead of writing it again.

Images
  jars-SIZE (--sizes, default 256M,1G,4G): the regular .jar files (no symlinks) that Debian's
      Java packages of bench/setup-bench.sh install, in path order, laid back to back and
      cycled until the next jar would pass SIZE; each jar is followed by 0-3 gaps of 4 KiB of
      random bytes; random bytes fill the tail. Real archives of every shape, none damaged: the
      deep pass should add little and cost little here.
  flood-X-SIZE (--floods, default abcdefg; --flood-sizes, default 64M,1G): hostile volumes. Each
      is one 4 MiB block of records, made from the seed, repeated to SIZE (the last copy cut).
      Records are little-endian as ZIP writes them; "local header" is the 30 fixed bytes
      PK\\3\\4, version 20, flags, method, DOS time and date, CRC-32, compressed and
      uncompressed size, name and extra lengths, then the name.
    a tiny-locals: stored local headers back to back, each a 1-byte name and 4 data bytes with
      the right CRC-32 (35 bytes a record), and no central directory anywhere.
    b bad-crc: 32-byte stored records (1-byte name, 1 data byte) whose CRC-32 is wrong.
    c central-dirs: central directory headers (PK\\1\\2, 46 fixed bytes and the name) back to
      back: made by Unix, stored or deflated, plausible sizes up to 64 KiB, a random CRC-32,
      every one pointing at local-header offset 0, names drawn from six that repeat; no end
      record.
    d sector-archives: at the start of every 512-byte sector one whole 101-byte archive (a
      stored member `a` of one byte with the right CRC-32, its central directory header and the
      end record), the rest of the sector random. Each is a valid archive under 6 sectors.
    e cut-headers: every 512-byte sector ends with the first 10-20 bytes of a plausible
      deflated local header (signature and fixed fields cut short); the rest of each sector,
      and so what would be the header's remainder, is random.
    f plausible-locals: deflated local headers back to back (names of 3-12 characters, no data
      between them), whose sizes (64 B to 16 MiB compressed, 1-4 times that uncompressed) and
      CRC-32 point nowhere useful.
    g stored-block-middles: archives of one deflated member of random bytes (64-256 KiB) written
      as stored blocks of 507 bytes, so that a block header stands 40 bytes into every sector,
      each archive with two clusters (4 KiB each) of its data cut out; between them, sectors
      that each hold such a header at that place too, the first of every fourth cluster with its
      lengths wrong. Every place then holds block headers where the stream says up to a cluster
      where it seems to end, so every middle piece seems to vouch for itself and is searched on
      from, and the member is never joined.
  sparse-1T (--tib): a 1 TiB sparse file (truncate) with a few hundred jars (--tib-jars) at
      random sector-aligned offsets, one in each equal share of the TiB. Both scans read the
      whole TiB, holes included: the plain scan read holes at about 1.7 GB/s here, over ten
      minutes for the TiB, so these scans have a timeout of their own (--tib-timeout, default
      3600 s).

Each image is read once before its runs, so it is page-cached (the sparse one only where its
jars lie); then the plain and the deep scan run as children, --runs times interleaved, each
under --timeout. Wall time is the median; peak RSS (wait4's ru_maxrss) the largest. Each scan
is started by a small launcher, so that this script's own memory is not charged to it (a floor
of about 13 MiB, the launcher's). A run killed at the timeout is reported as "timeout" with the
peak RSS it had reached.

Goals marked in the tables: deep <= 1.5 x plain on jars and on the sparse image; deep <= 3 x
plain on floods of 1 GiB and more, deep <= max(3 x plain, 10 s) on smaller floods; peak RSS
under 256 MiB for every run.

--reads serves an image through tests/support/faulty_image_fs.c (built here with cc and
pkg-config fuse3; it serves with direct_io, so every read of the scan reaches it uncached) on a
fresh mount per run, and prints the bytes it delivered divided by the image size, for the plain
scan, the deep scan and the difference (the deep pass's own reads). `--reads` measures the
smallest jars image, `--reads all` every image except the sparse one. Needs root and
/dev/fuse.

--quick: the 256 MiB jars image and the 64 MiB floods, with a 120 s timeout unless given: a
few minutes for a deep pass within its goals, and about 11 minutes for one whose deep scans of
the floods run into the timeout.

Usage: bench/deep_scale.py build/src/cli/rozodo-cli [--quick] [--sizes 256M,1G,4G]
       [--flood-sizes 64M,1G] [--floods abcdefg] [--tib] [--reads [all]] [--runs N]
       [--timeout S] [--tib-timeout S] [--workdir DIR] [--seed N]
Packages: bench/setup-bench.sh installs the Java packages and libfuse3; this script runs it
(as root) when any is missing.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib
from pathlib import Path

KiB, MiB, GiB, TiB = 1 << 10, 1 << 20, 1 << 30, 1 << 40
SECTOR = 512
BLOCK = 4 * MiB  # the period of every flood image
RSS_GOAL_MIB = 256
HERE = Path(__file__).resolve().parent
REPO = HERE.parent
# Bumped whenever an image's layout changes, so that images made before are made anew.
LAYOUT = 1

# --- sizes -------------------------------------------------------------------------------------


def parse_size(text):
    text = text.strip().upper().rstrip("B").rstrip("I")
    units = {"K": KiB, "M": MiB, "G": GiB, "T": TiB}
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def parse_sizes(text):
    return [parse_size(part) for part in text.split(",") if part.strip()]


def size_name(n):
    for unit, name in ((TiB, "T"), (GiB, "G"), (MiB, "M"), (KiB, "K")):
        if n >= unit and n % unit == 0:
            return "%d%s" % (n // unit, name)
    return str(n)


# --- packages and jars -------------------------------------------------------------------------


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                            text=True).stdout
    return "install ok installed" in status


def ensure_packages(need_fuse):
    setup = HERE / "setup-bench.sh"
    java = subprocess.run(["bash", str(setup), "--list-java"], check=True, capture_output=True,
                          text=True).stdout.split()
    tools = ["fuse3", "libfuse3-dev", "pkg-config", "gcc"] if need_fuse else []
    missing = [p for p in java + tools if not installed(p)]
    if missing:
        if os.geteuid() != 0:
            sys.exit("deep_scale: missing %s; run bench/setup-bench.sh as root" % " ".join(missing))
        note("installing %s (bench/setup-bench.sh)" % " ".join(missing))
        subprocess.run(["bash", str(setup)], check=True, stdout=sys.stderr)
    return java


def find_jars(packages):
    """The packages' regular .jar files, each content once, in path order."""
    seen, jars = set(), []
    for package in packages:
        listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            path = Path(line)
            if path.suffix != ".jar" or path.is_symlink() or not path.is_file():
                continue
            data = path.read_bytes()
            digest = hashlib.sha256(data).hexdigest()
            if digest in seen or not zipfile.is_zipfile(path):
                continue
            seen.add(digest)
            jars.append((str(path), digest, len(data)))
    return sorted(jars)


# --- ZIP records -------------------------------------------------------------------------------

DOS_TIME = (12 << 11) | (30 << 5)
DOS_DATE = ((2023 - 1980) << 9) | (6 << 5) | 15


def local_header(method, crc, csize, usize, name, flags=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, DOS_TIME, DOS_DATE, crc,
                       csize, usize, len(name), 0) + name


def central_header(method, crc, csize, usize, name, offset):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 20, 0, method, DOS_TIME,
                       DOS_DATE, crc, csize, usize, len(name), 0, 0, 0, 0, 0o100644 << 16,
                       offset) + name


def end_record(entries, cd_size, cd_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, cd_size, cd_offset, 0)


def letters(rng, low, high, alphabet=b"abcdefghijklmnopqrstuvwxyz"):
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


# --- flood blocks: one 4 MiB period each ------------------------------------------------------


def records_block(rng, make_record):
    parts, size = [], 0
    while size < BLOCK:
        record = make_record(rng)
        parts.append(record)
        size += len(record)
    return b"".join(parts)


def sectors_block(rng, make_sector):
    return b"".join(make_sector(rng) for _ in range(BLOCK // SECTOR))


def tiny_local(rng):
    data = rng.randbytes(4)
    return local_header(0, zlib.crc32(data), 4, 4, letters(rng, 1, 1)) + data


def bad_crc_record(rng):
    data = rng.randbytes(1)
    wrong = zlib.crc32(data) ^ rng.randrange(1, 1 << 32)
    return local_header(0, wrong, 1, 1, letters(rng, 1, 1)) + data


CD_NAMES = [b"a", b"a.txt", b"META-INF/MANIFEST.MF", b"org/example/Main.class", b"data.bin",
            b"docs/readme"]


def central_record(rng):
    method = rng.choice((0, 8))
    csize = rng.randint(1, 64 * KiB)
    usize = csize if method == 0 else csize * rng.randint(1, 4)
    return central_header(method, rng.getrandbits(32), csize, usize, rng.choice(CD_NAMES), 0)


def sector_archive(rng):
    data = rng.randbytes(1)
    local = local_header(0, zlib.crc32(data), 1, 1, b"a") + data
    central = central_header(0, zlib.crc32(data), 1, 1, b"a", 0)
    archive = local + central + end_record(1, len(central), len(local))
    return archive + rng.randbytes(SECTOR - len(archive))


def cut_header_sector(rng):
    cut = rng.randint(10, 20)
    csize = rng.randint(64, 1 * MiB)
    header = local_header(8, rng.getrandbits(32), csize, csize * 3, letters(rng, 4, 12))
    return rng.randbytes(SECTOR - cut) + header[:cut]


def plausible_local(rng):
    csize = rng.randint(64, 16 * MiB)
    return local_header(8, rng.getrandbits(32), csize, csize * rng.randint(1, 4),
                        letters(rng, 3, 12, b"abcdefghijklmnopqrstuvwxyz0123456789/._"))


def stored_block_stream(data, block=507):
    """Raw deflate of `data` as stored blocks of `block` bytes: a 5-byte header each."""
    out = bytearray()
    for at in range(0, len(data), block):
        piece = data[at:at + block]
        final = 1 if at + block >= len(data) else 0
        out += struct.pack("<BHH", final, len(piece), len(piece) ^ 0xFFFF) + piece
    return bytes(out)


STORED_BLOCK_NAME = 10  # bytes: each archive's data start 40 bytes into a sector


def stored_block_sector(rng, good=True):
    """A sector whose block header lies where an archive's data would put one; a bad one's
    lengths disagree, so a stream read into it stops there."""
    lead = 30 + STORED_BLOCK_NAME
    return rng.randbytes(lead) + struct.pack("<BHH", 0, 507, 507 ^ (0xFFFF if good else 0xFFFE)) \
        + rng.randbytes(SECTOR - lead - 5)


def stored_block_sectors(rng, count):
    """Sectors of headers, the first of every fourth cluster bad: a stream read on into them
    seems to end at that cluster."""
    return b"".join(stored_block_sector(rng, i % 32 != 0) for i in range(count))


def stored_block_middles(rng):
    parts, size = [], 0
    while size < BLOCK - 512 * KiB:
        data = rng.randbytes(rng.randint(64, 256) * KiB)
        stream = stored_block_stream(data)
        name = letters(rng, STORED_BLOCK_NAME, STORED_BLOCK_NAME)
        local = local_header(8, zlib.crc32(data), len(stream), len(data), name)
        central = central_header(8, zlib.crc32(data), len(stream), len(data), name, 0)
        # Two clusters of the data gone from the volume: the member cannot be joined.
        gone = rng.randrange(2, len(stream) // (4 * KiB) - 2) * 4 * KiB
        archive = bytearray(local + stream)
        del archive[gone:gone + 8 * KiB]
        archive += central + end_record(1, len(central), len(local) + len(stream))
        pad = (-len(archive)) % (4 * KiB)
        archive += stored_block_sectors(rng, pad // SECTOR) + rng.randbytes(pad % SECTOR)
        filler = stored_block_sectors(rng, rng.randint(1, 16) * 8)
        parts += [bytes(archive), filler]
        size += len(archive) + len(filler)
    block = b"".join(parts)
    return block + stored_block_sectors(rng, (BLOCK - len(block)) // SECTOR)


FLOODS = {
    "a": ("tiny-locals", lambda rng: records_block(rng, tiny_local)),
    "b": ("bad-crc", lambda rng: records_block(rng, bad_crc_record)),
    "c": ("central-dirs", lambda rng: records_block(rng, central_record)),
    "d": ("sector-archives", lambda rng: sectors_block(rng, sector_archive)),
    "e": ("cut-headers", lambda rng: sectors_block(rng, cut_header_sector)),
    "f": ("plausible-locals", lambda rng: records_block(rng, plausible_local)),
    "g": ("stored-block-middles", stored_block_middles),
}

# --- images ------------------------------------------------------------------------------------


class Image:
    def __init__(self, workdir, kind, name, size, recipe, make, bytes_written):
        self.kind, self.name, self.size = kind, name, size
        self.path = workdir / (name + ".img")
        self.recipe = dict(recipe, layout=LAYOUT, size=size)
        self.make = make  # (path, rng) -> facts to keep beside the image
        self.bytes_written = bytes_written
        self.facts = {}

    def ready(self):
        stamp = self.path.with_suffix(".recipe")
        if not self.path.exists() or self.path.stat().st_size != self.size or not stamp.exists():
            return False
        kept = json.loads(stamp.read_text())
        if kept.get("recipe") != self.recipe:
            return False
        self.facts = kept.get("facts", {})
        return True

    def build(self):
        if self.ready():
            return
        note("making %s (%s)" % (self.path.name, size_name(self.size)))
        partial = self.path.with_suffix(".part")
        rng = random.Random(json.dumps(self.recipe, sort_keys=True))
        self.facts = self.make(partial, rng) or {}
        os.replace(partial, self.path)
        self.path.with_suffix(".recipe").write_text(
            json.dumps({"recipe": self.recipe, "facts": self.facts}))


JAR_CONTENTS = {}  # by digest: every image of a run is laid from the same jars


def jar_bytes(jars):
    for path, digest, _ in jars:
        if digest not in JAR_CONTENTS:
            JAR_CONTENTS[digest] = Path(path).read_bytes()
    return [JAR_CONTENTS[digest] for _, digest, _ in jars]


def make_jars(jars, size):
    def make(path, rng):
        contents, laid, pos = jar_bytes(jars), 0, 0
        with open(path, "wb") as out:
            while pos + len(contents[laid % len(contents)]) <= size:
                data = contents[laid % len(contents)]
                out.write(data)
                pos += len(data)
                laid += 1
                for _ in range(rng.randint(0, 3)):
                    gap = min(4 * KiB, size - pos)
                    out.write(rng.randbytes(gap))
                    pos += gap
            out.write(rng.randbytes(size - pos))
        return {"archives": laid}
    return make


def make_flood(letter, size):
    def make(path, rng):
        block = FLOODS[letter][1](rng)
        with open(path, "wb") as out:
            pos = 0
            while pos < size:
                piece = block[:size - pos]
                out.write(piece)
                pos += len(piece)
        return {}
    return make


def make_sparse(jars, size, count):
    def make(path, rng):
        contents = jar_bytes(jars)
        share = size // count
        places = []
        with open(path, "wb") as out:
            out.truncate(size)
            for i in range(count):
                data = contents[i % len(contents)]
                room = (share - len(data)) // SECTOR
                at = i * share + rng.randrange(room) * SECTOR
                os.pwrite(out.fileno(), data, at)
                places.append([at, len(data)])
        return {"archives": count, "places": places}
    return make


def plan_images(args, workdir, jars):
    jar_set = hashlib.sha256("".join(d for _, d, _ in jars).encode()).hexdigest()[:16]
    jar_total = sum(n for _, _, n in jars)
    images = []
    for size in args.sizes:
        images.append(Image(workdir, "jars", "jars-" + size_name(size), size,
                            {"kind": "jars", "seed": args.seed, "jars": jar_set},
                            make_jars(jars, size), size))
    for size in args.flood_sizes:
        for letter in args.floods:
            name = "flood-%s-%s-%s" % (letter, FLOODS[letter][0], size_name(size))
            images.append(Image(workdir, "flood", name, size,
                                {"kind": "flood-" + letter, "seed": args.seed},
                                make_flood(letter, size), size))
    if args.tib:
        average = jar_total // max(1, len(jars))
        images.append(Image(workdir, "sparse", "sparse-1T", TiB,
                            {"kind": "sparse", "seed": args.seed, "jars": jar_set,
                             "count": args.tib_jars},
                            make_sparse(jars, TiB, args.tib_jars), average * args.tib_jars))
    return images


def available_memory():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * KiB
    return None


def page_cache(image):
    """Reads the image once, so the scans that follow are served from memory."""
    room = available_memory()
    if image.kind != "sparse" and room is not None and image.size > room:
        note("warning: %s is larger than the memory available (%.1f GiB): it cannot stay"
             " page-cached, and its times include the disk" % (image.name, room / GiB))
    buffer = bytearray(8 * MiB)
    with open(image.path, "rb", buffering=0) as f:
        ranges = image.facts.get("places") if image.kind == "sparse" else [[0, image.size]]
        for at, length in ranges:
            f.seek(at)
            while length > 0:
                n = f.readinto(memoryview(buffer)[:min(len(buffer), length)])
                if not n:
                    break
                length -= n


# --- runs --------------------------------------------------------------------------------------


class Run:
    seconds = rss_mib = None
    timed_out = False
    rc = None
    entries = deep_added = None
    deep_keys = None
    error = None


def read_scan_json(path, run):
    # Entries are only counted, not kept: a flood can yield millions of them.
    def hook(obj):
        return None if "display_name" in obj else obj

    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            doc = json.load(f, object_hook=hook)
    except (ValueError, OSError) as e:
        run.error = "unreadable JSON (%s)" % str(e)[:60]
        return
    entries = doc.get("entries", [])
    run.entries = len(entries)
    run.deep_added = doc.get("deep_added")
    run.deep_keys = {k: v for k, v in doc.items()
                     if k == "deep" or (k.startswith("deep_") and k != "deep_added")}
    if doc.get("stopped"):
        run.deep_keys["stopped"] = True


# The scan is started by a launcher of a few MiB, not by this script. At exec, Linux charges a
# process with the peak RSS of the memory it was forked from, and Python forks with vfork, which
# shares this script's memory: started from here, every scan's ru_maxrss would be at least this
# script's own peak (the jars it holds, a flood's JSON it has parsed). The launcher forks the
# scan from its own small memory, times it, kills it at the timeout and prints what wait4 said.
LAUNCHER = r"""
import json, os, signal, sys, time
timeout, out, err, command = float(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    try:
        os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
        os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
        os.dup2(os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
        os.execv(command[0], command)
    finally:
        os._exit(127)
expired = []
def expire(*_):
    expired.append(True)
    os.kill(pid, signal.SIGKILL)
signal.signal(signal.SIGALRM, expire)
signal.setitimer(signal.ITIMER_REAL, timeout)
_, status, usage = os.wait4(pid, 0)
signal.setitimer(signal.ITIMER_REAL, 0)
print(json.dumps({"seconds": time.perf_counter() - start, "timed_out": bool(expired),
                  "rc": os.waitstatus_to_exitcode(status), "maxrss_kib": usage.ru_maxrss}))
"""


def run_scan(cli, target, deep, timeout, scratch):
    """One scan as a child: wall time, peak RSS from wait4, and what its JSON says."""
    run = Run()
    command = [cli, "scan"] + (["--deep"] if deep else []) + ["--json", str(target)]
    out_path, err_path = scratch / "scan.json", scratch / "scan.err"
    launched = subprocess.run([sys.executable, "-c", LAUNCHER, str(timeout), str(out_path),
                               str(err_path)] + command, capture_output=True, text=True,
                              check=True)
    said = json.loads(launched.stdout)
    run.seconds, run.timed_out, run.rc = said["seconds"], said["timed_out"], said["rc"]
    run.rss_mib = said["maxrss_kib"] / KiB  # KiB on Linux
    if not run.timed_out:
        read_scan_json(out_path, run)
        if run.rc != 0:
            tail = err_path.read_text(errors="replace").strip().splitlines()[-1:]
            run.error = "exit %d%s" % (run.rc, (": " + tail[0][:80]) if tail else "")
    out_path.unlink(missing_ok=True)
    err_path.unlink(missing_ok=True)
    return run


def combine(runs):
    """Median time and largest peak RSS of repeated runs; a timeout in any counts as one."""
    result = runs[-1]
    if any(r.timed_out for r in runs):
        result = next(r for r in runs if r.timed_out)
    else:
        result.seconds = statistics.median(r.seconds for r in runs)
    result.rss_mib = max(r.rss_mib for r in runs)
    return result


def measure(image, cli, args, timeout, scratch):
    page_cache(image)
    plain, deep = [], []
    for _ in range(args.runs):
        plain.append(run_scan(cli, image.path, False, timeout, scratch))
        note("  %s plain: %s" % (image.name, brief(plain[-1])))
        if plain[-1].timed_out:
            return combine(plain), None  # the deep scan runs the plain one first: no sooner
        deep.append(run_scan(cli, image.path, True, timeout, scratch))
        note("  %s deep:  %s" % (image.name, brief(deep[-1])))
        if deep[-1].timed_out:
            break
    return combine(plain), combine(deep)


# --- reads through FUSE ------------------------------------------------------------------------


def build_server(workdir):
    source = REPO / "tests" / "support" / "faulty_image_fs.c"
    program = workdir / "faulty_image_fs"
    if program.exists() and program.stat().st_mtime >= source.stat().st_mtime:
        return program
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", str(program), str(source)] + flags, check=True)
    return program


def served_run(server, image, cli, deep, args, workdir, scratch):
    """One scan of the image served on a mount of its own; the server's stats at unmount."""
    mount = Path(tempfile.mkdtemp(prefix="mnt-", dir=workdir))
    stats = scratch / "fuse.stats"
    stats.unlink(missing_ok=True)
    with open(scratch / "fuse.log", "wb") as log:
        fs = subprocess.Popen([str(server), str(mount), "-f", "-s", "--image=" + str(image.path),
                               "--stats=" + str(stats)], stdout=log, stderr=log)
    served = mount / "disk.img"
    try:
        deadline = time.monotonic() + 10
        while not served.exists():
            if fs.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("faulty_image_fs did not mount: " +
                                   (scratch / "fuse.log").read_text(errors="replace")[-200:])
            time.sleep(0.02)
        run = run_scan(cli, served, deep, args.timeout, scratch)
    finally:
        for _ in range(20):
            if subprocess.run(["fusermount3", "-u", str(mount)], capture_output=True).returncode == 0:
                break
            if fs.poll() is not None:
                break
            time.sleep(0.25)
        else:
            subprocess.run(["fusermount3", "-u", "-z", str(mount)], capture_output=True)
        try:
            fs.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fs.kill()
            fs.wait()
        mount.rmdir()
    counted = {}
    if stats.exists():
        for line in stats.read_text().splitlines():
            key, _, value = line.partition(" ")
            counted[key] = int(value)
    return run, counted


def measure_reads(image, cli, args, workdir, scratch, server):
    rows = []
    for deep in (False, True):
        run, counted = served_run(server, image, cli, deep, args, workdir, scratch)
        note("  %s %s through FUSE: %s, %s" % (image.name, "deep" if deep else "plain",
                                               brief(run), counted))
        rows.append((run, counted))
    return rows


# --- tables ------------------------------------------------------------------------------------


def note(text):
    print(text, file=sys.stderr, flush=True)


def brief(run):
    if run.timed_out:
        return "timeout after %.0f s, peak %.0f MiB" % (run.seconds, run.rss_mib)
    text = "%.2f s, peak %.0f MiB, %s entries" % (run.seconds, run.rss_mib, run.entries)
    return text + ("; " + run.error if run.error else "")


def seconds_cell(run):
    if run is None:
        return "not run"
    return "timeout (>%.0f s)" % run.seconds if run.timed_out else "%.2f" % run.seconds


def rss_cell(run):
    if run is None:
        return "-"
    return (">=%.0f" if run.timed_out else "%.0f") % run.rss_mib


def count_cell(value):
    return "-" if value is None else str(value)


def time_goal(image, plain_seconds):
    if image.kind in ("jars", "sparse"):
        return 1.5 * plain_seconds, "1.5x"
    if image.size >= GiB:
        return 3 * plain_seconds, "3x"
    return max(3 * plain_seconds, 10.0), "max(3x, 10 s)"


def misses(image, plain, deep):
    missed = []
    for label, run in (("plain", plain), ("deep", deep)):
        if run is not None and run.rss_mib >= RSS_GOAL_MIB:
            missed.append("%s RSS >= %d MiB" % (label, RSS_GOAL_MIB))
        if run is not None and run.error:
            missed.append("%s %s" % (label, run.error))
    if plain.timed_out:
        missed.append("plain timeout")
    elif deep is not None:
        limit, wording = time_goal(image, plain.seconds)
        if deep.timed_out or deep.seconds > limit:
            missed.append("deep time > %s plain" % wording)
    return missed


def table(headers, rows):
    widths = [max(len(str(c)) for c in column) for column in zip(headers, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    return "\n".join([line(headers), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] +
                     [line(r) for r in rows])


def print_results(results, args):
    print("\n## Plain and deep scan, page-cached (timeout %.0f s, %d run%s each)\n"
          % (args.timeout, args.runs, "" if args.runs == 1 else "s"))
    rows, extras = [], []
    for image, plain, deep in results:
        ratio = "-"
        if deep is not None and not deep.timed_out and not plain.timed_out and plain.seconds:
            ratio = "%.2fx" % (deep.seconds / plain.seconds)
        missed = misses(image, plain, deep)
        rows.append(["**%s**" % image.name if missed else image.name, size_name(image.size),
                     seconds_cell(plain), seconds_cell(deep), ratio,
                     rss_cell(plain), rss_cell(deep), count_cell(image.facts.get("archives")),
                     count_cell(plain.entries), count_cell(deep and deep.entries),
                     count_cell(deep and deep.deep_added),
                     "MISS: " + "; ".join(missed) if missed else "ok"])
        if deep is not None and deep.deep_keys:
            said = json.dumps(deep.deep_keys)
            extras.append("- %s: %s" % (image.name, said if len(said) <= 600 else said[:600] + " ..."))
    print(table(["image", "size", "plain s", "deep s", "deep/plain", "plain peak MiB",
                 "deep peak MiB", "archives laid", "entries plain", "entries deep",
                 "deep_added", "goals"], rows))
    print("\nGoals: deep <= 1.5x plain (jars, sparse), <= 3x (floods >= 1 GiB), <= max(3x, 10 s)"
          " (smaller floods); peak RSS < %d MiB for every run." % RSS_GOAL_MIB)
    print("\nWhat the deep pass's JSON adds about budgets or cut-short work (a top-level \"deep\""
          " object, deep_* keys other than deep_added, or \"stopped\"):")
    print("\n".join(extras) if extras else "- nothing: no such key in any deep run's output")

    jars = [(i, p, d) for i, p, d in results if i.kind == "jars"]
    if jars:
        print("\n## The deep pass's own cost against the image size (jars)\n")
        rows = []
        for image, plain, deep in sorted(jars, key=lambda r: r[0].size):
            gib = image.size / GiB
            if plain.timed_out or deep is None:
                own = per = "-"
            elif deep.timed_out:
                own = ">%.1f" % (deep.seconds - plain.seconds)
                per = ">%.1f" % ((deep.seconds - plain.seconds) / gib)
            else:
                own = "%.2f" % (deep.seconds - plain.seconds)
                per = "%.2f" % ((deep.seconds - plain.seconds) / gib)
            plain_per = "-" if plain.timed_out else "%.2f" % (plain.seconds / gib)
            rows.append([size_name(image.size), seconds_cell(plain),
                         seconds_cell(deep), own, per, plain_per, rss_cell(deep)])
        print(table(["size", "plain s", "deep s", "deep - plain s", "deep - plain s per GiB",
                     "plain s per GiB", "deep peak MiB"], rows))


def print_reads(reads, args):
    print("\n## Reads of the volume, served uncached through FUSE (faulty_image_fs, direct_io)\n")
    rows = []
    for image, ((plain, plain_stats), (deep, deep_stats)) in reads:
        ratios = []
        for label, run, counted in (("plain", plain, plain_stats), ("deep", deep, deep_stats)):
            delivered = counted.get("bytes")
            ratios.append(None if delivered is None else delivered / image.size)
            rows.append([image.name, label,
                         seconds_cell(run), count_cell(counted.get("reads")),
                         count_cell(delivered),
                         "-" if ratios[-1] is None else ("%.2f" % ratios[-1]) +
                         (" (so far)" if run.timed_out else ""), ""])
        if None not in ratios:
            own = ratios[1] - ratios[0]
            rows[-1][-1] = "%.2f%s" % (own, "" if own <= 1.05 else " **more than once**")
    print(table(["image", "scan", "seconds", "read requests", "bytes delivered",
                 "bytes / image size", "deep pass's own reads / size"], rows))


# --- main --------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n", 1)[1])
    parser.add_argument("cli", help="path to rozodo-cli")
    parser.add_argument("--workdir", default=os.path.join(tempfile.gettempdir(), "rozodo-deep-scale"))
    parser.add_argument("--sizes", default="256M,1G,4G", help="jars image sizes")
    parser.add_argument("--flood-sizes", default="64M,1G")
    parser.add_argument("--floods", default="abcdefg", help="which floods, by letter")
    parser.add_argument("--tib", action="store_true", help="add the 1 TiB sparse image")
    parser.add_argument("--tib-jars", type=int, default=300)
    parser.add_argument("--tib-timeout", type=float, default=3600.0,
                        help="seconds per scan of the sparse image")
    parser.add_argument("--reads", nargs="?", const="jars", choices=["jars", "all"])
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=float, help="seconds per scan (600; 120 with --quick)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    if args.quick:
        args.sizes, args.flood_sizes = "256M", "64M"
    args.timeout = args.timeout or (120.0 if args.quick else 600.0)
    args.sizes, args.flood_sizes = parse_sizes(args.sizes), parse_sizes(args.flood_sizes)
    args.floods = [c for c in args.floods if c in FLOODS]
    if not 1 <= args.tib_jars <= 10000:
        sys.exit("deep_scale: --tib-jars must be 1 to 10000")
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit("deep_scale: %s is not an executable" % args.cli)

    workdir = Path(args.workdir).resolve()
    workdir.mkdir(parents=True, exist_ok=True)
    scratch = Path(tempfile.mkdtemp(prefix="scratch-", dir=workdir))
    try:
        java = ensure_packages(bool(args.reads)) if (args.sizes or args.tib or args.reads) else []
        jars = find_jars(java) if (args.sizes or args.tib) else []
        if (args.sizes or args.tib) and not jars:
            sys.exit("deep_scale: the Java packages installed no regular .jar file")
        images = plan_images(args, workdir, jars)
        to_make = sum(i.bytes_written for i in images if not i.ready())
        free = shutil.disk_usage(workdir).free
        # Room for the images still to make, and for a deep run's JSON (millions of entries on
        # a sector-archives flood).
        if to_make + 2 * GiB > free:
            sys.exit("deep_scale: %s has %.1f GiB free; the images still to make need %.1f GiB"
                     " and the scans' output up to 2 GiB more: free space or choose --workdir"
                     % (workdir, free / GiB, to_make / GiB))
        if args.tib:
            note("warning: the sparse image is 1 TiB and each scan reads all of it, holes"
                 " included: the plain scan alone takes minutes (--tib-timeout %.0f s)"
                 % args.tib_timeout)
        note("%d jars from %d bytes of Java packages; work directory %s"
             % (len(jars), sum(n for _, _, n in jars), workdir))
        for image in images:
            image.build()

        results = []
        for image in images:
            note("%s:" % image.name)
            timeout = args.tib_timeout if image.kind == "sparse" else args.timeout
            results.append((image,) + measure(image, cli, args, timeout, scratch))

        reads = []
        if args.reads:
            server = build_server(workdir)
            chosen = [i for i in images if i.kind != "sparse"]
            if args.reads == "jars":
                chosen = sorted((i for i in chosen if i.kind == "jars"), key=lambda i: i.size)[:1]
            for image in chosen:
                reads.append((image, measure_reads(image, cli, args, workdir, scratch, server)))

        print("# Deep pass at disk scale: %s, %d CPUs, seed %d" % (cli, os.cpu_count(), args.seed))
        print_results(results, args)
        if reads:
            print_reads(reads, args)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
