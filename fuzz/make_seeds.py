#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus into DIR: real archives made here with zipfile (stored,
deflated, ZIP64, data descriptors, UTF-8 names), each placed a sector into a small volume as a
scan would meet it, and hand-made volumes for the cases that matter on purpose: sizes of
0xFFFFFFFF, name and extra lengths running past every buffer, a chain that loops back on
itself, a chain that runs past the end of the volume, an empty volume and one whose length is
not a multiple of 512; and floods of records that cost a careless deep pass more than the
volume does: back-to-back tiny stored local headers (right CRC, and wrong), central headers all
pointing at offset 0, one whole archive per sector with every member named alike, and a local
header cut in its fixed fields at every sector's end.
    usage: make_seeds.py DIR"""
import io
import os
import random
import struct
import sys
import zipfile
import zlib

SECTOR = 512


def archive(members, compression=zipfile.ZIP_STORED, force_zip64=False, streamed=False):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=compression) as z:
        for name, data in members:
            if streamed:
                # Written through a stream: sizes follow the data in a data descriptor.
                with z.open(zipfile.ZipInfo(name), "w", force_zip64=force_zip64) as f:
                    f.write(data)
            elif force_zip64:
                with z.open(name, "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(name, data)
    return out.getvalue()


def volume(body, lead=SECTOR, tail=SECTOR):
    """`body` one sector into a volume of text filler, padded to whole sectors plus `tail`."""
    filler = b"filler text " * 2000
    image = bytearray(filler[:lead]) + body
    image += filler[: (-len(image)) % SECTOR + tail]
    return bytes(image)


def local_header(name, size, extra=b"", flags=0, name_length=None, extra_length=None):
    return struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, flags, 0, 0, 0, 0, size, size,
                       len(name) if name_length is None else name_length,
                       len(extra) if extra_length is None else extra_length) + name + extra


def stored_record(name, data, crc=None):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 0, 0, 0, crc, len(data), len(data),
                       len(name), 0) + name + data


def central_header(name, size, crc, offset):
    return struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 0, 0, 0, crc, size, size,
                       len(name), 0, 0, 0, 0, 0, offset) + name


def flood(record, size=16384):
    return (record * (size // len(record) + 1))[:size]


def zip64_extra(size):
    return struct.pack("<HHQQ", 1, 16, size, size)


def text(n):
    return bytes((ord("a") + i % 26) for i in range(n))


def seeds():
    noise = random.Random(6).randbytes(2600)  # does not compress: deflated archives keep their size
    members = [("readme.txt", text(1500)), ("notes/todo.txt", text(900)), ("data.bin", noise)]
    yield "stored", volume(archive(members))
    yield "deflated", volume(archive(members, zipfile.ZIP_DEFLATED))
    yield "zip64", volume(archive(members, force_zip64=True))
    yield "descriptors", volume(archive(members, zipfile.ZIP_DEFLATED, streamed=True))
    yield "utf8_names", volume(archive([("数据/说明.txt", text(2000)), ("照片/相册.raw", text(2500))]))
    yield "two_archives", volume(archive(members) + b"\0" * 700 + archive(members, zipfile.ZIP_DEFLATED))

    # Sizes of 0xFFFFFFFF: a plain header, and a ZIP64 header whose extra field says the same.
    yield "size_ffffffff", volume(local_header(b"big.bin", 0xFFFFFFFF) + text(4000))
    yield "zip64_size_ffffffff", volume(
        local_header(b"big.bin", 0xFFFFFFFF, zip64_extra(0xFFFFFFFF)) + text(4000))
    # A ZIP64 size that, added to the position, wraps around to the header itself.
    header = local_header(b"loop.bin", 0xFFFFFFFF, zip64_extra(0))
    loop_size = (1 << 64) - len(header)
    yield "chain_loops_back", volume(local_header(b"loop.bin", 0xFFFFFFFF, zip64_extra(loop_size)) + text(4000))
    # Name and extra lengths of 0xFFFF at the very end of the volume.
    tail = local_header(b"n", 0, name_length=0xFFFF, extra_length=0xFFFF)
    yield "lengths_past_end", volume(local_header(b"a.txt", 3600) + text(3600) + tail, tail=0)
    # A chain of good headers whose last one claims data far past the volume's end.
    chain = b"".join(local_header(b"f%d.txt" % i, 700) + text(700) for i in range(6))
    yield "chain_past_end", volume(chain + local_header(b"last.txt", 0x7FFFFFFF), tail=0)
    # Floods: every record looks like the start of something, none is worth much.
    yield "flood_stored_locals", flood(stored_record(b"a", b"data"))
    yield "flood_wrong_crc", flood(stored_record(b"a", b"d", crc=0x12345678))  # 32 bytes each
    yield "flood_central", flood(central_header(b"a", 4, zlib.crc32(b"data"), 0))
    whole = archive([("a", b"x" * 4)])
    yield "archive_per_sector", flood(whole + b"\0" * (SECTOR - len(whole)))
    cut = stored_record(b"a", b"data")[:20]
    yield "cut_local_per_sector", flood(b"\0" * (SECTOR - len(cut)) + cut)
    yield "empty", b""
    yield "not_sector_multiple", volume(archive(members))[:-SECTOR - 77]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
