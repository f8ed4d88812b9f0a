#!/usr/bin/env python3
"""Builds a sample disk image: a few ZIP archives at known sectors among filler.

The archives are made here at run time with Python's zipfile, so nothing binary is kept in
the repository. Prints one line per archive: start sector, byte length, name, members.
"""
import argparse
import io
import random
import sys
import zipfile

SECTOR = 512


def make_archive(members, compression):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", compression=compression) as archive:
        for name, content in members:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 17, 12, 0, 0))
            info.compress_type = compression
            archive.writestr(info, content)
    return data.getvalue()


def text(rng, size):
    words = ["disk", "sector", "archive", "carve", "volume", "header", "member", "chunk"]
    out = []
    while sum(len(w) + 1 for w in out) < size:
        out.append(rng.choice(words))
    return (" ".join(out)[:size]).encode()


def table(rng, rows):
    return "".join("%d,%d,%.3f\n" % (i, rng.randrange(10**9), rng.random()) for i in range(rows)).encode()


def filler(rng, size):
    # Text-like filler with no ZIP signature in it: what free space often holds.
    block = text(rng, 4096)
    return (block * (size // len(block) + 1))[:size]


def build(sectors, seed):
    rng = random.Random(seed)
    archives = [
        (2048, make_archive([("readme.txt", text(rng, 3000)),
                             ("notes/todo.txt", text(rng, 5000)),
                             ("notes/done.txt", text(rng, 7000))], zipfile.ZIP_STORED)),
        (6000, make_archive([("report-%02d.txt" % i, text(rng, 20000)) for i in range(12)],
                            zipfile.ZIP_DEFLATED)),
        (30001, make_archive([("photos/img-%03d.raw" % i, rng.randbytes(9000)) for i in range(40)],
                             zipfile.ZIP_STORED)),
        (52000, make_archive([("数据/说明.txt", "压缩文件恢复".encode() * 200),
                              ("data/table.csv", table(rng, 2000))], zipfile.ZIP_DEFLATED)),
    ]
    image = bytearray(filler(rng, sectors * SECTOR))
    layout = []
    for sector, blob in archives:
        start = sector * SECTOR
        image[start:start + len(blob)] = blob
        names = zipfile.ZipFile(io.BytesIO(blob)).namelist()
        layout.append((sector, len(blob), names))
    return bytes(image), layout


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output")
    parser.add_argument("--sectors", type=int, default=65536, help="image size in sectors")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    image, layout = build(args.sectors, args.seed)
    with open(args.output, "wb") as out:
        out.write(image)
    for sector, length, names in layout:
        print("sector %d: %d bytes, %d members (%s)" % (sector, length, len(names), ", ".join(names[:3]) + (" ..." if len(names) > 3 else "")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
