#!/usr/bin/env python3
"""Scan speed and memory, measured side by side in one run.

Prints five figures:
  1. rozodo-cli scan of a 2 GiB page-cached image against `cat IMAGE > /dev/null` (goal <= 1.2),
     with --map-cached (cached chunks searched in place) and without (each chunk read into
     memory with one read, as dd bs=51200000 reads it, which is printed beside it);
  2. a cold read of a block device: the scan of a loop device over a 1 GiB image against
     `dd bs=51200000` of the same device (goal <= 1.1). Each run gets a fresh loop device that
     reads its image with direct I/O, so neither the device's nor the image's pages are cached
     (needs root and losetup; skipped otherwise);
  3. a 1 GiB image holding one archive of 100000 members against the same image without it
     (goal <= 2.0);
  4. the scan's peak resident memory (goal under 160 MB: two chunk buffers of the read-ahead).
  5. the scan of the 2 GiB image as an Expert Witness set (ewfacquire, deflate) and as a split
     raw image (split, 512 MiB segments) beside the scan of the raw image.
Usage: bench/scan_speed.py path/to/rozodo-cli [--workdir DIR] [--runs N] [--small]
"""
import argparse
import io
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

MiB = 1 << 20


def write_image(path, size, seed, archive=None, archive_at=0):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    rng_block = os.urandom(16 * MiB) if seed else bytes(16 * MiB)
    with open(path, "wb") as out:
        written = 0
        while written < size:
            n = min(len(rng_block), size - written)
            out.write(rng_block[:n])
            written += n
        if archive:
            out.seek(archive_at)
            out.write(archive)


def many_member_archive(members):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", compression=zipfile.ZIP_STORED) as z:
        for i in range(members):
            z.writestr(zipfile.ZipInfo("m/%06d.txt" % i, (2024, 1, 1, 0, 0, 0)), b"x" * 64)
    return data.getvalue()


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, shell=isinstance(cmd, str), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def median_times(cmds, runs):
    times = {name: [] for name in cmds}
    for _ in range(runs):
        for name, cmd in cmds.items():  # interleaved, so machine noise hits both alike
            times[name].append(timed(cmd))
    return {name: statistics.median(t) for name, t in times.items()}


def loop_device(image):
    out = subprocess.run(["losetup", "--find", "--show", "--read-only", "--direct-io=on", image],
                         check=True, capture_output=True, text=True)
    return out.stdout.strip()


def cold_times(cmds, image, runs):
    """Median time of each command over a fresh loop device, interleaved."""
    times = {name: [] for name in cmds}
    for _ in range(runs):
        for name, cmd in cmds.items():
            device = loop_device(image)
            try:
                times[name].append(timed([part.replace("DEVICE", device) for part in cmd]))
            finally:
                subprocess.run(["losetup", "--detach", device], check=False)
    return {name: statistics.median(t) for name, t in times.items()}


def can_use_loop_devices():
    return os.geteuid() == 0 and shutil.which("losetup") is not None and os.path.exists(
        "/dev/loop-control")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("cli")
    parser.add_argument("--workdir", default="/tmp/rozodo-bench")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--small", action="store_true", help="quarter-size images, for a quick look")
    args = parser.parse_args()
    os.makedirs(args.workdir, exist_ok=True)
    scale = 4 if args.small else 1

    big = os.path.join(args.workdir, "random-2g.img")
    write_image(big, 2048 * MiB // scale, seed=1)
    subprocess.run("cat %s > /dev/null" % big, shell=True, check=True)  # into the page cache
    t = median_times({"cat": "cat %s > /dev/null" % big,
                      "dd": ["dd", "if=" + big, "of=/dev/null", "bs=51200000"],
                      "scan": [args.cli, "scan", "--quiet", big],
                      "mapped": [args.cli, "scan", "--quiet", "--map-cached", big]}, args.runs)
    print("%d MiB page-cached image: cat %.3f s, scan --map-cached %.3f s, ratio %.2f (goal <= 1.2)"
          % (2048 // scale, t["cat"], t["mapped"], t["mapped"] / t["cat"]))
    # One read per chunk copies into a 51 MB buffer, which costs more than cat's small one.
    print("  without --map-cached %.3f s, ratio %.2f; dd bs=51200000 (those reads alone) %.3f s:"
          " %.2f x cat; scan %.2f x that dd"
          % (t["scan"], t["scan"] / t["cat"], t["dd"], t["dd"] / t["cat"], t["scan"] / t["dd"]))

    cold = os.path.join(args.workdir, "random-1g.img")
    write_image(cold, 1024 * MiB // scale, seed=1)
    if can_use_loop_devices():
        t = cold_times({"dd": ["dd", "if=DEVICE", "of=/dev/null", "bs=51200000"],
                        "direct": ["dd", "if=DEVICE", "of=/dev/null", "bs=51200000",
                                   "iflag=direct"],
                        "scan": [args.cli, "scan", "--quiet", "DEVICE"]}, cold, args.runs)
        print("%d MiB loop device, cold: dd %.3f s, scan %.3f s, ratio %.2f (goal <= 1.1)"
              % (1024 // scale, t["dd"], t["scan"], t["scan"] / t["dd"]))
        # The scan reads a block device's chunks with O_DIRECT: the same reads as this dd.
        print("  dd bs=51200000 iflag=direct %.3f s: scan %.2f x that dd"
              % (t["direct"], t["scan"] / t["direct"]))
    else:
        print("cold block device: skipped (needs root, losetup and /dev/loop-control)")

    archive = many_member_archive(100000 // scale)
    plain = os.path.join(args.workdir, "plain-1g.img")
    loaded = os.path.join(args.workdir, "members-1g.img")
    write_image(plain, 1024 * MiB // scale, seed=1)
    write_image(loaded, 1024 * MiB // scale, seed=1, archive=archive, archive_at=300 * MiB // scale)
    for image in (plain, loaded):
        subprocess.run("cat %s > /dev/null" % image, shell=True, check=True)
    t = median_times({"plain": [args.cli, "scan", "--quiet", plain],
                      "members": [args.cli, "scan", "--quiet", loaded]}, args.runs)
    print("%d MiB image with a %d-member archive: %.3f s, without: %.3f s, ratio %.2f (goal <= 2.0)"
          % (1024 // scale, 100000 // scale, t["members"], t["plain"], t["members"] / t["plain"]))

    def peak_mb(*options):
        usage = subprocess.run(["/usr/bin/env", "python3", "-c",
                                "import resource,subprocess,sys;"
                                "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
                                "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)",
                                args.cli, "scan", "--quiet", *options, big],
                               capture_output=True, text=True)
        return int(usage.stdout) / 1024
    # With --map-cached the figure counts the cached file pages mapped at the time, which are
    # the page cache's, not the scan's own memory.
    print("peak memory of a scan: %.1f MB (goal < 160 MB); with --map-cached %.1f MB"
          % (peak_mb(), peak_mb("--map-cached")))

    ewf = os.path.join(args.workdir, "random-2g")
    if not os.path.exists(ewf + ".E01"):
        subprocess.run(["ewfacquire", "-u", "-q", "-c", "fast", "-t", ewf, big], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pieces = os.path.join(args.workdir, "random-2g.split.")
    if not os.path.exists(pieces + "001"):
        subprocess.run(["split", "-b", "%dM" % (512 // scale), "-a", "3", "--numeric-suffixes=1",
                        big, pieces], check=True)
    subprocess.run("cat %s.E* %s* > /dev/null" % (ewf, pieces), shell=True, check=True)
    t = median_times({"raw": [args.cli, "scan", "--quiet", big],
                      "e01": [args.cli, "scan", "--quiet", ewf + ".E01"],
                      "split": [args.cli, "scan", "--quiet", pieces + "001"]}, args.runs)
    print("%d MiB image: raw %.3f s, E01 %.3f s (ratio %.2f), split %.3f s (ratio %.2f)"
          % (2048 // scale, t["raw"], t["e01"], t["e01"] / t["raw"], t["split"], t["split"] / t["raw"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
