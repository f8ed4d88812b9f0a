#!/usr/bin/env python3
"""The deep pass measured on damage images, side by side with the plain scan.

Builds small disk images (4 KiB clusters, filler of text and random clusters), each holding
one archive after one kind of damage, runs deep_bench on each (the plain scan, then the deep
pass, saving every deep entry), opens every saved file with zipfile and prints, per kind of
damage, the members whose bytes survive on the image against the members that come back in a
saved file that opens and reads with the right CRC-32. Then:
  - the no-junk image: thousands of intact archives and no damage; every deep entry must open
    and verify, and no deep entry may repeat an archive the plain scan listed; the two
    passes' times side by side;
  - how the deep pass's time grows with the number of candidate fragments, up to a 256 MiB
    image.
With --record FILE, what every image gave (each deep entry's fragments, health and the SHA-256
of its saved file) is written to FILE; with --compare FILE, it is held against such a record:
the same entries with the same health, and each saved file the same bytes as recorded or the
original archive's own bytes (a rebuilt archive that now comes back exact). Where the bytes are
the same, the fragments may differ: an exact archive's own directory lies on the image, a rebuilt
one's does not.
Usage: bench/deep_recovery.py build/bench/deep_bench [--workdir DIR] [--quick]
                              [--record FILE | --compare FILE]
"""
import argparse
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import zipfile
import zlib

CLUSTER = 4096
WORDS = ["sector", "cluster", "archive", "member", "deflate", "carve", "volume", "stream",
         "header", "record", "directory", "fragment"]


class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def seekable(self):
        return False

    def write(self, b):
        self.data += b
        return len(b)


def text(rng, n):
    return (" ".join(rng.choice(WORDS) for _ in range(n // 6 + 1)) + "\n").encode()[:n]


def make_archive(rng, members, low, high, streamed=False, stored_only=False, tag="m"):
    """A few hundred KiB of text that deflates, random bytes that do not, and stored data."""
    sink = Unseekable() if streamed else io.BytesIO()
    with zipfile.ZipFile(sink, "w") as z:
        for i in range(members):
            size = rng.randint(low, high)
            kind = 2 if stored_only else i % 3
            body = text(rng, size) if kind == 0 else rng.randbytes(size)
            method = zipfile.ZIP_STORED if kind == 2 else zipfile.ZIP_DEFLATED
            info = zipfile.ZipInfo("%s/%03d.%s" % (tag, i, ["txt", "bin", "dat"][kind]),
                                   (2024, 5, 1, 12, 0, 0))
            info.compress_type = method
            z.writestr(info, body)
    return bytes(sink.data if streamed else sink.getvalue())


def member_places(archive):
    """(start, end, name, crc) of every member's local record, in order."""
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
        return [(i.header_offset, e, i.filename, i.CRC) for i, e in zip(infos, ends)]


def filler(clusters, rng):
    image = bytearray()
    for c in range(clusters):
        image += text(rng, CLUSTER) if c % 2 == 0 else rng.randbytes(CLUSTER)
    return image


def lay(image, archive, first, last, to):
    """Clusters [first, last) of the archive laid from volume cluster `to` on; the archive
    range they hold."""
    chunk = archive[first * CLUSTER:last * CLUSTER]
    image[to * CLUSTER:to * CLUSTER + len(chunk)] = chunk
    return (first * CLUSTER, first * CLUSTER + len(chunk))


def surviving(places, kept):
    kept = sorted(kept)
    merged = []
    for a, b in kept:
        if merged and merged[-1][1] >= a:
            merged[-1] = (merged[-1][0], max(merged[-1][1], b))
        else:
            merged.append((a, b))
    return {(name, crc) for start, end, name, crc in places
            if any(a <= start and end <= b for a, b in merged)}


def read_back(path):
    """(name, crc) of every member zipfile reads with the right CRC-32; None if it won't open."""
    good = set()
    try:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                try:
                    data = z.read(info)
                except Exception:  # noqa: BLE001 - a member that does not read is not back
                    continue
                if zlib.crc32(data) == info.CRC:
                    good.add((info.filename, info.CRC))
    except Exception:  # noqa: BLE001
        return None
    return good


# What every image gave, by label, for --record and --compare.
OUTCOMES = {}
ORIGINALS = {}


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run_bench(bench, image, workdir, label=None, originals=()):
    out = os.path.join(workdir, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    done = subprocess.run([bench, image, out], check=False, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("deep_bench failed on %s: %s" % (image, done.stderr))
    result = json.loads(done.stdout)
    if label is not None:
        OUTCOMES[label] = [{"fragments": e["fragments"], "intact": e["intact"],
                            "health": e["health"], "sha256": sha256_of(e["file"])}
                           for e in result["deep"]]
        ORIGINALS[label] = sorted({hashlib.sha256(a).hexdigest() for a in originals})
    return result


def compare(recorded):
    """Differences between this run and a recorded one; saved bytes may also be the original
    archive's own."""
    problems = []
    for label, entries in recorded["outcomes"].items():
        now = OUTCOMES.get(label)
        if now is None:
            problems.append("%s: not run" % label)
            continue
        if len(now) != len(entries):
            problems.append("%s: %d entries, recorded %d" % (label, len(now), len(entries)))
            continue
        originals = set(ORIGINALS.get(label, ()))
        for k, (a, b) in enumerate(zip(now, entries)):
            if a["health"] != b["health"]:
                problems.append("%s #%d: health %s, recorded %s" % (label, k, a["health"], b["health"]))
            if a["sha256"] != b["sha256"] and a["sha256"] not in originals:
                problems.append("%s #%d: saved bytes differ and are not the original's" % (label, k))
    return problems


def write_image(path, image):
    with open(path, "wb") as f:
        f.write(image)


def damage_kinds(rng):
    """(label, archive, pieces) where pieces are (first, last, to) cluster ranges; None for
    last means to the archive's end."""
    kinds = []
    a = make_archive(rng, 24, 4000, 30000)
    n = (len(a) + CLUSTER - 1) // CLUSTER
    q = n // 4
    kinds.append(("intact (control)", a, [(0, n, 40)]))
    kinds.append(("tail overwritten", a, [(0, n - q, 40)]))
    kinds.append(("head overwritten", a, [(q, n, 40 + q)]))
    kinds.append(("head and tail overwritten", a, [(q, n - q, 40 + q)]))
    kinds.append(("2 fragments in order, gap", a, [(0, 2 * q, 40), (2 * q, n, 40 + 2 * q + 17)]))
    kinds.append(("3 fragments in order, gaps", a,
                  [(0, q + 3, 30), (q + 3, 3 * q, 30 + q + 3 + 9), (3 * q, n, 30 + 3 * q + 40)]))
    kinds.append(("3 fragments out of order", a, [(2 * q, n, 20), (0, q, 200), (q, 2 * q, 400)]))
    kinds.append(("drill: head+tail gone, 4 parts shuffled", a,
                  [(2 * q, 3 * q - 2, 30), (q // 2, q, 150), (3 * q - 2, n - 2, 300), (q, 2 * q, 500)]))
    s = make_archive(rng, 16, 4000, 30000, streamed=True, tag="s")
    m = (len(s) + CLUSTER - 1) // CLUSTER
    kinds.append(("streamed, 2 fragments out of order", s, [(m // 2, m, 60), (0, m // 2, 400)]))
    kinds.append(("streamed, tail overwritten", s, [(0, m - 3, 60)]))
    t = make_archive(rng, 12, 6000, 40000, stored_only=True, tag="t")
    k = (len(t) + CLUSTER - 1) // CLUSTER
    kinds.append(("stored, 3 fragments out of order", t,
                  [(2 * k // 3, k, 80), (0, k // 3, 300), (k // 3, 2 * k // 3, 600)]))
    big = make_archive(rng, 14, 60000, 200000, tag="L")
    b = (len(big) + CLUSTER - 1) // CLUSTER
    kinds.append(("large members, 3 fragments out of order", big,
                  [(2 * b // 3, b, 20), (0, b // 3, 300), (b // 3, 2 * b // 3, 600)]))
    small = make_archive(rng, 2, 100, 600, tag="x")
    kinds.append(("small archive (< 6 sectors)", small, [(0, 1, 70)]))
    return kinds


def damage_table(bench, workdir, rng):
    print("Damage images (4 KiB clusters, 8 MiB volume of text and random filler):")
    print("  %-42s %9s %9s %8s %9s %9s" % ("damage", "surviving", "returned", "entries",
                                          "plain s", "deep s"))
    total_surviving = total_returned = 0
    for label, archive, pieces in damage_kinds(rng):
        image = filler(2048, rng)
        kept = [lay(image, archive, first, last, to) for first, last, to in pieces]
        places = member_places(archive)
        alive = surviving(places, kept)
        path = os.path.join(workdir, "damage.img")
        write_image(path, image)
        result = run_bench(bench, path, workdir, label, [archive])
        back = set()
        for entry in result["deep"]:
            got = read_back(entry["file"])
            if got:
                back |= got
        # The plain scan's own entry of an intact archive counts as well (the control).
        for start, count in result["plain"]:
            with open(path, "rb") as f:
                f.seek(start * 512)
                listed = f.read(count * 512)
            plain_file = os.path.join(workdir, "plain.zip")
            write_image(plain_file, listed)
            got = read_back(plain_file)
            if got:
                back |= got
        returned = len(alive & back)
        total_surviving += len(alive)
        total_returned += returned
        print("  %-42s %9d %9d %8d %9.3f %9.3f" % (label, len(alive), returned, len(result["deep"]),
                                                 result["plain_seconds"], result["deep_seconds"]))
    print("  %-42s %9d %9d" % ("all", total_surviving, total_returned))
    return total_surviving, total_returned


def no_junk(bench, workdir, rng, count):
    image = bytearray()
    starts = []
    archives = []
    for i in range(count):
        image += filler(rng.randint(0, 3), rng)
        archive = make_archive(rng, rng.randint(1, 4), 200, 12000, streamed=(i % 5 == 4), tag="n%d" % i)
        archives.append(archive)
        starts.append(len(image) // 512)
        image += archive
        image += bytes(-len(image) % CLUSTER)
    image += filler(4, rng)
    path = os.path.join(workdir, "nojunk.img")
    write_image(path, image)
    result = run_bench(bench, path, workdir, "no junk %d" % count, archives)
    plain_starts = {s for s, _ in result["plain"]}
    deep_bad = 0
    repeats = 0
    for entry in result["deep"]:
        first = entry["fragments"][0][0]
        if entry["intact"] and first in plain_starts:
            repeats += 1
        with zipfile.ZipFile(entry["file"]) as z:
            if z.testzip() is not None:
                deep_bad += 1
    missed_by_plain = len([s for s in starts if s not in plain_starts])
    print()
    print("No junk: %d intact archives (%.1f MiB image), no damage:" % (count, len(image) / 2**20))
    print("  plain scan lists %d; the deep pass adds %d (the plain scan missed %d of the %d)"
          % (len(result["plain"]), len(result["deep"]), missed_by_plain, count))
    print("  deep entries that fail zipfile's test: %d; deep entries repeating a plain one: %d"
          % (deep_bad, repeats))
    print("  time: plain scan %.3f s, deep pass %.3f s (deep / plain %.2f)"
          % (result["plain_seconds"], result["deep_seconds"],
             result["deep_seconds"] / max(result["plain_seconds"], 1e-9)))
    return deep_bad == 0 and repeats == 0


def scaling(bench, workdir, rng, counts, big):
    print()
    print("Deep pass time against candidate fragments (archives cut in 3, shuffled, random filler):")
    print("  %8s %10s %10s %10s %12s %10s" % ("archives", "fragments", "image MiB", "deep s",
                                             "ms/fragment", "returned"))
    rows = [(n, 64) for n in counts] + ([(counts[-1], 256)] if big else [])
    for n, mib in rows:
        clusters = mib * 2**20 // CLUSTER
        image = bytearray()
        for _ in range(mib // 16):
            image += rng.randbytes(16 * 2**20)
        # Slots far enough apart that no fragment runs into the next one.
        slots = list(range(0, clusters - 16, 16))
        rng.shuffle(slots)
        fragments = 0
        alive = set()
        archives = []
        for i in range(n):
            archive = make_archive(rng, 8, 3000, 12000, tag="f%d" % i)
            archives.append(archive)
            alive |= {(name, crc) for _, _, name, crc in member_places(archive)}
            k = (len(archive) + CLUSTER - 1) // CLUSTER
            cuts = [0, k // 3, 2 * k // 3, k]
            for j in range(3):
                lay(image, archive, cuts[j], cuts[j + 1], slots.pop())
                fragments += 1
        path = os.path.join(workdir, "scale.img")
        write_image(path, image)
        result = run_bench(bench, path, workdir, "scaling %d in %d MiB" % (n, mib), archives)
        back = set()
        for entry in result["deep"]:
            back |= read_back(entry["file"]) or set()
        print("  %8d %10d %10d %10.3f %12.2f %5d/%-5d" % (
            n, fragments, mib, result["deep_seconds"], 1000 * result["deep_seconds"] / fragments,
            len(alive & back), len(alive)))
        os.unlink(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bench")
    parser.add_argument("--workdir", default="/tmp/rozodo-deep-bench")
    parser.add_argument("--quick", action="store_true", help="fewer archives, no 256 MiB image")
    parser.add_argument("--record", help="write what every image gave to this file")
    parser.add_argument("--compare", help="hold what every image gives against this record")
    args = parser.parse_args()
    os.makedirs(args.workdir, exist_ok=True)
    rng = random.Random(2024)
    surviving_count, returned = damage_table(args.bench, args.workdir, rng)
    clean = no_junk(args.bench, args.workdir, rng, 300 if args.quick else 3000)
    scaling(args.bench, args.workdir, rng, [1, 4, 16] if args.quick else [1, 4, 16, 64, 256],
            big=not args.quick)
    shutil.rmtree(args.workdir, ignore_errors=True)
    same = True
    if args.record:
        with open(args.record, "w") as f:
            json.dump({"quick": args.quick, "outcomes": OUTCOMES}, f, indent=1, sort_keys=True)
    if args.compare:
        with open(args.compare) as f:
            problems = compare(json.load(f))
        print()
        print("Against the record %s: %s" % (args.compare, "the same" if not problems else
                                             "%d differences" % len(problems)))
        for p in problems:
            print("  " + p)
        same = not problems
    sys.exit(0 if clean and returned == surviving_count and same else 1)


if __name__ == "__main__":
    main()
