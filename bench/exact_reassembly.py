#!/usr/bin/env python3
"""Exact reassembly of fragmented archives on volumes written by real drivers, measured through
the command line only.

Makes an NTFS volume through ntfs-3g and a FAT32 one through mtools, with real jars from
Debian's Java packages, archives made by zip and by Python's zipfile (also streamed), jar-like
ones sharing records, and LibreOffice documents when soffice is installed, all laid into the
holes of a full volume by the driver itself, half of them deleted and some of those overwritten
(tests/fixtures/make_fragmented_volume.py: the same procedure as the suite's fixture, at a
larger size). Then runs `rozodo-cli scan --deep --json --save` and the plain scan
on each, and holds the saved files against the originals (tests/support/reassembly_check.py):
how many surviving archives come back byte for byte, whether any deep entry mixes the members
of two archives, how many members read back with the right CRC-32, and whether the plain
entries stand unchanged at the front. With --against OLD_CLI a second build is measured on the
same volumes, side by side.

Prints one Markdown table, a column per volume (and build), the mixed entries and the inexact
archives by name, then the goal: every surviving archive byte-exact, no deep entry mixing two
archives, and with --against no fewer members returned than the other build. "Byte-exact" is
the SHA-256 of a saved file; a plain entry saves whole sectors, so it never is, and the row
"original + last sector's slack" counts the plain entries that would be but for that slack.

Needs root (a loop device and a FUSE mount for ntfs-3g). Installs what it needs through
bench/setup-bench.sh unless --no-setup.
Usage: bench/exact_reassembly.py build/src/cli/rozodo-cli [--against OTHER_CLI] [--quick]
           [--workdir DIR] [--seed N] [--json-out FILE] [--no-setup] [--no-office]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

import make_fragmented_volume as volume  # noqa: E402
import reassembly_check as checker  # noqa: E402

# (file system, size in MiB, cluster bytes), quick and full. FAT32 at 256 MiB takes 2 KiB
# clusters: 4 KiB ones would leave fewer clusters than FAT32 may have.
VOLUMES = {
    True: [("ntfs", 256, 4096), ("fat32", 256, 2048)],
    False: [("ntfs", 1024, 4096), ("fat32", 1024, 4096)],
}
MADE = {True: 36, False: 120}
OFFICE = {True: 3, False: 10}  # texts made into an ODF and an OOXML document each, if soffice
MAX_JAR_KIB = 4096
LISTED = 15  # mixed entries and inexact archives named after the table, per volume


def bench_jars():
    """The jar files of the Java packages bench/setup-bench.sh installs: the same set on every
    machine, whatever else /usr/share/java holds."""
    packages = subprocess.run(["bash", os.path.join(HERE, "setup-bench.sh"), "--list-java"],
                              capture_output=True, text=True, check=True).stdout.split()
    jars = []
    for package in packages:
        listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True,
                                check=False)
        # The versioned name and the plain one: one is a link to the other.
        jars += [p for p in listed.stdout.splitlines()
                 if p.startswith("/usr/share/java/") and p.endswith(".jar") and p.count("/") == 4
                 and os.path.isfile(p) and not os.path.islink(p)]
    return jars


def scan(cli, image, options, out_dir=None):
    """The scan's JSON document and its wall time."""
    args = [cli, "scan", "-q", "--json"] + options
    if out_dir is not None:
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        args += ["--save", out_dir]
    start = time.monotonic()
    done = subprocess.run(args + [image], capture_output=True, check=False)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("%s failed on %s: %s" % (" ".join(args), image, done.stderr.decode()))
    return json.loads(done.stdout), seconds


def measure(cli, image, manifest, originals, work, tag, keep):
    out = os.path.join(work, "out-" + tag)
    deep, deep_seconds = scan(cli, image, ["--deep"], out)
    with open(os.path.join(work, "scan-%s.json" % tag), "w") as f:
        json.dump(deep, f)
    plain, plain_seconds = scan(cli, image, [])
    report = checker.check(manifest, originals, deep, plain, work)
    report["deep_seconds"] = deep_seconds
    report["plain_seconds"] = plain_seconds
    report["entries"] = len(deep["entries"])
    if not keep:
        shutil.rmtree(out, ignore_errors=True)
    return report


def share(part, whole):
    return "%d / %d" % (part, whole)


def rows_of(report, manifest):
    archives = manifest["archives"]
    exact = set(report["exact_names"])
    rows = [
        ("archives copied in", str(report["archives"])),
        ("deleted", str(report["deleted"])),
        ("surviving (every byte on the image)", str(report["surviving"])),
        ("of them deleted", str(report["surviving_deleted"])),
    ]
    for bucket in checker.BUCKETS:
        rows.append(("fragments %s: all / surviving" % bucket,
                     "%d / %d" % (report["fragments_all"][bucket],
                                  report["fragments_surviving"][bucket])))
    rows += [
        ("**surviving byte-exact**", share(report["exact"], report["surviving"])),
        ("  via a plain entry / a deep entry",
         "%d / %d" % (report["exact_via_scan"], report["exact_via_deep"])),
        ("  fragmented (2+) byte-exact",
         share(report["exact_fragmented"], report["surviving_fragmented"])),
        ("  plain entry = original + last sector's slack",
         str(report["exact_but_for_sector_slack"])),
    ]
    for bucket in checker.BUCKETS:
        alive = [a for a in archives if a["surviving"] and
                 checker.fragment_bucket(a["fragments"]) == bucket]
        rows.append(("  byte-exact in %s fragment%s" % (bucket, "" if bucket == "1" else "s"),
                     share(sum(a["name"] in exact for a in alive), len(alive)) if alive else "-"))
    for kind in volume.KINDS:
        alive = [a for a in archives if a["surviving"] and a["kind"] == kind]
        rows.append(("  byte-exact, %s" % kind,
                     share(sum(a["name"] in exact for a in alive), len(alive)) if alive else "-"))
    rows += [
        ("deep entries", str(report["deep_entries"])),
        ("**mixed deep entries**", str(len(report["mixed"]))),
        ("deep entries zipfile cannot open", str(len(report["deep_entries_not_opening"]))),
        ("**members returned** (of surviving archives)",
         share(report["members_returned"], report["members_surviving"])),
        ("members returned of other archives", str(report["members_returned_of_others"])),
        ("`exact` field disagreements",
         "absent" if report["exact_field"] is None else
         share(len(report["exact_field"]["disagreements"]), report["exact_field"]["present"])),
        ("plain entries unchanged by --deep",
         "%s (%d)" % ("yes" if report["plain_unchanged"] else "**no**", report["plain_entries"])),
        ("entries listed with --deep", str(report["entries"])),
        ("plain scan / --deep (s)", "%.2f / %.2f" % (report["plain_seconds"],
                                                     report["deep_seconds"])),
    ]
    return rows


def print_table(columns):
    """columns: [(heading, rows)], every column with the same row labels in the same order."""
    print("| | " + " | ".join(h for h, _ in columns) + " |")
    print("|---|" + "---|" * len(columns))
    for i, (label, _) in enumerate(columns[0][1]):
        print("| %s | %s |" % (label, " | ".join(rows[i][1] for _, rows in columns)))


def goal_line(name, report, baseline):
    ok_exact = report["exact"] == report["surviving"]
    ok_mixed = not report["mixed"]
    text = "%s: byte-exact %d of %d surviving %s; mixed deep entries %d %s; members returned %d" % (
        name, report["exact"], report["surviving"], "(met)" if ok_exact else "(NOT met)",
        len(report["mixed"]), "(met)" if ok_mixed else "(NOT met)", report["members_returned"])
    met = ok_exact and ok_mixed
    if baseline is not None:
        ok_members = report["members_returned"] >= baseline["members_returned"]
        met = met and ok_members
        text += ", against %d %s" % (baseline["members_returned"],
                                     "(met)" if ok_members else "(NOT met)")
    return text, met


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("cli")
    parser.add_argument("--against", help="a second rozodo-cli measured on the same volumes")
    parser.add_argument("--quick", action="store_true", help="256 MiB volumes, a few minutes")
    parser.add_argument("--workdir", help="keeps the volumes, manifests, scans and saved files")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--json-out", help="writes every report here")
    parser.add_argument("--no-setup", action="store_true")
    parser.add_argument("--no-office", action="store_true",
                        help="no LibreOffice documents: the dates it writes into them make each "
                        "run's volumes differ a little")
    args = parser.parse_args()
    clis = [("this build", os.path.abspath(args.cli))]
    if args.against:
        clis.append(("against", os.path.abspath(args.against)))
    if not args.no_setup:
        subprocess.run(["bash", os.path.join(HERE, "setup-bench.sh")], check=True)
    work = os.path.abspath(args.workdir or tempfile.mkdtemp(prefix="exact-reassembly-"))
    os.makedirs(work, exist_ok=True)
    jars = bench_jars()
    office = shutil.which("soffice") is not None and not args.no_office
    print("Exact reassembly: seed %d, %s volumes, %d jars of the Java packages "
          "bench/setup-bench.sh installs (up to %d KiB each), %d archives made here, %s" % (
              args.seed, "quick" if args.quick else "full", len(jars), MAX_JAR_KIB,
              MADE[args.quick], "%d LibreOffice documents" % (2 * OFFICE[args.quick])
              if office else "no LibreOffice documents"))
    results = {}
    columns = []
    try:
        for fs, size, cluster in VOLUMES[args.quick]:
            image = os.path.join(work, "%s.img" % fs)
            originals = os.path.join(work, "originals-" + fs)
            manifest_path = os.path.join(work, "%s.json" % fs)
            start = time.monotonic()
            try:
                manifest = volume.build_volume(fs, image, manifest_path, originals, size,
                                               args.seed, MADE[args.quick], jars, MAX_JAR_KIB,
                                               cluster, OFFICE[args.quick] if office else 0)
            except volume.CannotMake as reason:
                print("%s: cannot make the volume here: %s" % (fs, reason))
                continue
            made_in = time.monotonic() - start
            print("%s: %d MiB, %d-byte clusters, made in %.0f s" % (fs, size, cluster, made_in),
                  flush=True)
            index = checker.Originals(manifest, originals)
            for label, cli in clis:
                tag = fs if len(clis) == 1 else "%s-%d" % (fs, clis.index((label, cli)))
                report = measure(cli, image, manifest, index, work, tag, bool(args.workdir))
                results.setdefault(label, {})[fs] = report
                columns.append(("%s %s" % (fs.upper(), label if len(clis) > 1 else ""),
                                rows_of(report, manifest)))
            if not args.workdir:
                os.remove(image)
    finally:
        if not args.workdir:
            shutil.rmtree(work, ignore_errors=True)
    if not columns:
        sys.exit("no volume could be made here")
    print()
    print_table([(h.strip(), rows) for h, rows in columns])
    for label, per_fs in results.items():
        for fs, report in per_fs.items():
            if len(report["mixed"]) > LISTED:
                print("- %s %s: %d mixed deep entries, the first %d:" % (
                    fs, label, len(report["mixed"]), LISTED))
            for mixed in report["mixed"][:LISTED]:
                held = ", ".join("%s (%d)" % (o["original"], o["records"])
                                 for o in mixed["originals"])
                print("- %s %s: mixed deep entry %s, %d records: %s%s" % (
                    fs, label, mixed["entry"], mixed["records"], held,
                    "; %d in no original" % mixed["records_in_no_original"]
                    if mixed["records_in_no_original"] else ""))
            if len(report["not_exact"]) > LISTED:
                print("- %s %s: %d surviving archives not byte-exact, the first %d:" % (
                    fs, label, len(report["not_exact"]), LISTED))
            for missed in report["not_exact"][:LISTED]:
                print("- %s %s: not byte-exact: %s (%s, %d fragment%s)" % (
                    fs, label, missed["name"], missed["kind"], missed["fragments"],
                    "" if missed["fragments"] == 1 else "s"))
    print()
    all_met = True
    for fs, report in results.get("this build", {}).items():
        baseline = results.get("against", {}).get(fs)
        text, met = goal_line(fs.upper(), report, baseline)
        all_met = all_met and met
        print("Goal: " + text)
    print("Goal %s" % ("met" if all_met else "not met"))
    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
