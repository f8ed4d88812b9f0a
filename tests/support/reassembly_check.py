#!/usr/bin/env python3
"""Holds what `rozodo-cli scan --deep --json --save DIR` brought back against the archives that
went onto the volume (the manifest of tests/fixtures/make_fragmented_volume.py) and prints one
JSON report:
  - surviving archives (every byte still on the image) and how many come back byte for byte:
    some saved file has the original's SHA-256 (counted by the entry's "source"), or a plain
    entry's file begins with the original and the deep pass gives that length as its
    "archive_bytes" (a plain entry saves whole sectors); a plain entry whose file is the
    original plus the slack of its last sector without that word is counted apart;
  - which surviving archives lie within the deep pass's reach: every member's record in at
    most two fragments, or in three where its data are deflated and did shrink (inflate then
    tells where the middle fragment lies), the directory with its end record in at most two,
    cut among its central headers, and no fragment holding nothing but records that other
    originals hold byte for byte too (such a fragment could be any of theirs); and which of
    those did not come back byte for byte;
  - mixed deep entries: a saved deep entry whose member records (each member's local header
    and data, as stored in the saved file) are not all found, byte for byte, in one single
    original. A record found in several originals is fine (jars share manifests, licences
    and directory entries); what counts is that no one original holds them all. Each is
    listed with the originals that hold its records, and with the records found in none;
  - members returned: members that read with the right CRC-32 from some saved file, once per
    original and member name, against the members of the surviving archives;
  - when the entries carry "exact", whether it agrees with the SHA-256 comparison;
  - with --plain (the same scan's JSON without --deep): whether the plain entries stand
    unchanged at the front of the deep run's list.
Saved paths in the scan's JSON are read relative to --cwd (where the scan ran).

Usage: reassembly_check.py MANIFEST ORIGINALS_DIR DEEP_JSON [--plain PLAIN_JSON] [--cwd DIR]
"""
import argparse
import hashlib
import io
import json
import os
import struct
import sys
import zipfile

LOCAL = b"PK\x03\x04"
CENTRAL = b"PK\x01\x02"
DESCRIPTOR = b"PK\x07\x08"


def local_record(data, offset, compressed):
    """A member's local header, name, extra field and stored data: None when they do not
    fit in `data` or no local header stands at `offset`."""
    if offset < 0 or data[offset:offset + 4] != LOCAL or offset + 30 > len(data):
        return None
    name_len, extra_len = struct.unpack_from("<HH", data, offset + 26)
    end = offset + 30 + name_len + extra_len + compressed
    if end > len(data):
        return None
    return data[offset:end]


def record_name(record):
    name_len = struct.unpack_from("<H", record, 26)[0]
    return record[30:30 + name_len].decode("utf-8", errors="replace")


def records_by_directory(data):
    """[(name, record, info)] through the central directory; None when zipfile cannot open it."""
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
    except Exception:  # noqa: BLE001 - any failure to open sends us to the local headers
        return None
    out = []
    with archive:
        for info in archive.infolist():
            record = local_record(data, info.header_offset, info.compress_size)
            out.append((info.filename, record, info))
    return out


def records_by_walk(data):
    """[(name, record, None)] walking the local headers from the file's start, for a saved file
    whose central directory zipfile refuses. A streamed member's data run to its descriptor."""
    out = []
    at = 0
    while data[at:at + 4] == LOCAL and at + 30 <= len(data):
        flags = struct.unpack_from("<H", data, at + 6)[0]
        compressed = struct.unpack_from("<I", data, at + 18)[0]
        name_len, extra_len = struct.unpack_from("<HH", data, at + 26)
        body = at + 30 + name_len + extra_len
        if flags & 8 and compressed == 0:
            following = [p for p in (data.find(LOCAL, body), data.find(CENTRAL, body)) if p >= 0]
            stop = min(following) if following else len(data)
            marked = data.rfind(DESCRIPTOR, body, stop)
            end = marked if marked >= 0 and stop - marked in (16, 24) else max(body, stop - 12)
            record = data[at:end]
            at = stop
        else:
            record = local_record(data, at, compressed)
            if record is None:
                break
            at += len(record)
            if flags & 8:
                at += 16 if data[at:at + 4] == DESCRIPTOR else 12
        out.append((record_name(record), record, None))
    return out


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Originals:
    """Every archive that went onto the volume, with its member records indexed."""

    def __init__(self, manifest, folder):
        self.archives = manifest["archives"]
        self.data = {}
        self.by_record = {}
        self.by_name = {}
        self.by_sha = {}
        for archive in self.archives:
            with open(os.path.join(folder, archive["original"]), "rb") as f:
                data = f.read()
            if sha(data) != archive["sha256"]:
                raise SystemExit("original %s does not match its manifest" % archive["name"])
            name = archive["name"]
            self.data[name] = data
            self.by_sha.setdefault(archive["sha256"], set()).add(name)
            for member, record, _ in records_by_directory(data) or []:
                if record is not None:
                    self.by_record.setdefault(sha(record), set()).add(name)
                self.by_name.setdefault(member, set()).add(name)

    def holders(self, record):
        """The originals holding `record` byte for byte."""
        found = self.by_record.get(sha(record))
        if found:
            return set(found)
        # Not a whole record of any original as its directory delimits them: a record may still
        # lie inside one (a saved file may cut records its own way).
        candidates = self.by_name.get(record_name(record)) or self.data.keys()
        return {n for n in candidates if record in self.data[n]}


def fragment_bucket(count):
    for low, high in ((1, 1), (2, 3), (4, 7), (8, 17)):
        if low <= count <= high:
            return "%d" % low if low == high else "%d-%d" % (low, high)
    return "18+"


BUCKETS = ["1", "2-3", "4-7", "8-17", "18+"]


def saved_files(doc, cwd):
    """[(entry, path)] for every saved file, matched to its entry by display name."""
    entries = {e["display_name"]: e for e in doc["entries"]}
    out = []
    for saved in doc.get("saved", []):
        if "error" in saved:
            continue
        path = saved["path"] if os.path.isabs(saved["path"]) else os.path.join(cwd, saved["path"])
        entry = entries.get(os.path.basename(saved["path"]))
        out.append((entry, path))
    return out


def pieces_of(runs, begin, end):
    """How many fragments the archive's bytes [begin, end) lie in, and the archive offsets where
    those fragments begin."""
    starts, at = [], 0
    for _, length in runs:
        starts.append(at)
        at += length
    touched = [s for k, s in enumerate(starts)
               if s < end and (starts[k + 1] if k + 1 < len(starts) else at) > begin]
    return len(touched), touched


def within_reach(archive, data, originals):
    """Whether the deep pass claims to bring the archive back byte for byte (see above)."""
    runs = archive.get("runs")
    if not runs:
        return False
    try:
        z = zipfile.ZipFile(io.BytesIO(data))
    except zipfile.BadZipFile:
        return False
    infos = sorted(z.infolist(), key=lambda i: i.header_offset)
    ends = [i.header_offset for i in infos[1:]] + [z.start_dir]
    # Per fragment: whether some record in it is this archive's alone. A fragment of nothing but
    # records other originals hold byte for byte could be any of theirs.
    own = {}
    for info, end in zip(infos, ends):
        count, starts = pieces_of(runs, info.header_offset, end)
        # Three fragments only where inflating tells where the middle one lies: deflated data
        # that deflate did shrink (not stored blocks, which inflate copies unchecked).
        if count > 3 or (count == 3 and (info.compress_type != zipfile.ZIP_DEFLATED or
                                         info.compress_size >= info.file_size)):
            return False
        shared = len(originals.holders(data[info.header_offset:end])) > 1
        for start in starts:
            own[start] = own.get(start, False) or not shared
    eocd = data.rfind(b"PK\x05\x06")
    count, starts = pieces_of(runs, z.start_dir, len(data))
    if count > 2:
        return False
    for start in starts:
        own[start] = True
    if not all(own.values()):
        return False
    return count == 1 or starts[-1] < eocd


def check(manifest, originals, doc, plain, cwd):
    archives = manifest["archives"]
    surviving = {a["name"] for a in archives if a["surviving"]}
    report = {
        "fs": manifest["fs"],
        "archives": len(archives),
        "deleted": sum(a["deleted"] for a in archives),
        "surviving": len(surviving),
        "surviving_deleted": sum(a["surviving"] and a["deleted"] for a in archives),
        "fragments_all": {b: 0 for b in BUCKETS},
        "fragments_surviving": {b: 0 for b in BUCKETS},
    }
    for a in archives:
        report["fragments_all"][fragment_bucket(a["fragments"])] += 1
        if a["surviving"]:
            report["fragments_surviving"][fragment_bucket(a["fragments"])] += 1

    exact_via = {}  # original name -> set of sources that gave it back byte for byte
    slack_only = set()
    by_original_sha = {a["sha256"]: a["name"] for a in archives}
    mixed = []
    deep_entries = 0
    unreadable_deep = []
    exact_field = {"present": 0, "disagreements": []}
    credited = set()  # (original, member name)
    for entry, path in saved_files(doc, cwd):
        with open(path, "rb") as f:
            data = f.read()
        source = entry.get("source", "scan") if entry else "?"
        name = entry["display_name"] if entry else os.path.basename(path)
        digest = sha(data)
        hit = by_original_sha.get(digest)
        if hit is None and entry is not None and "archive_bytes" in entry:
            # A plain entry's file is whole sectors; the deep pass says how many of its bytes
            # are the archive, found whole there: those must be the original.
            hit = by_original_sha.get(sha(data[:entry["archive_bytes"]]))
        if hit:
            exact_via.setdefault(hit, set()).add(source)
        elif source == "scan":
            # A plain entry saves whole sectors: the original and the slack after its end.
            for original, odata in originals.data.items():
                if len(odata) < len(data) and -(-len(odata) // 512) * 512 == len(data) and \
                        data.startswith(odata):
                    slack_only.add(original)
        if entry is not None and "exact" in entry:
            exact_field["present"] += 1
            if bool(entry["exact"]) != (hit is not None):
                exact_field["disagreements"].append(
                    {"entry": name, "exact": entry["exact"], "sha256_matches": hit is not None})

        records = records_by_directory(data)
        opened = records is not None
        if records is None:
            records = records_by_walk(data)
        held = [originals.holders(r) if r is not None else set() for _, r, _ in records]
        counts = {}
        for h in held:
            for o in h:
                counts[o] = counts.get(o, 0) + 1
        home = max(counts, key=lambda o: (counts[o], o)) if counts else None

        if source == "deep":
            deep_entries += 1
            if not opened:
                unreadable_deep.append(name)
            common = set.intersection(*held) if held else set()
            if records and not common:
                # The fewest originals that hold every record found in one, largest first.
                left = [h for h in held if h]
                involved = []
                while left:
                    best = max({o for h in left for o in h},
                               key=lambda o: (sum(o in h for h in left), o))
                    involved.append({"original": best, "records": sum(best in h for h in left)})
                    left = [h for h in left if best not in h]
                mixed.append({"entry": name, "records": len(records),
                              "originals": involved,
                              "records_in_no_original": sum(not h for h in held)})

        if opened:
            archive = zipfile.ZipFile(io.BytesIO(data))
            for (member, record, info), h in zip(records, held):
                if record is None or not h:
                    continue
                try:
                    archive.read(info)  # zipfile checks the CRC-32 as it reads
                except Exception:  # noqa: BLE001 - a member that does not read is not back
                    continue
                for o in ([home] if home in h else sorted(h)):
                    credited.add((o, member))

    exact = {n for n in exact_via if n in surviving}
    report["exact"] = len(exact)
    report["exact_via_scan"] = sum("scan" in exact_via[n] for n in exact)
    report["exact_via_deep"] = sum("deep" in exact_via[n] for n in exact)
    report["exact_but_for_sector_slack"] = len((slack_only & surviving) - exact)
    report["exact_names"] = sorted(exact)
    reach = {a["name"] for a in archives
             if a["name"] in surviving and within_reach(a, originals.data[a["name"]], originals)}
    report["within_reach"] = len(reach)
    report["within_reach_fragmented"] = sum(a["name"] in reach and a["fragments"] >= 2
                                            for a in archives)
    report["within_reach_not_exact"] = [
        {"name": a["name"], "kind": a["kind"], "fragments": a["fragments"]}
        for a in archives if a["name"] in reach - exact]
    report["not_exact"] = [{"name": a["name"], "kind": a["kind"], "fragments": a["fragments"]}
                           for a in archives if a["name"] in surviving - exact]
    report["surviving_fragmented"] = sum(a["surviving"] and a["fragments"] >= 2 for a in archives)
    report["exact_fragmented"] = sum(a["name"] in exact and a["fragments"] >= 2 for a in archives)
    report["deep_entries"] = deep_entries
    report["deep_entries_not_opening"] = unreadable_deep
    report["mixed"] = mixed
    members_surviving = {(a["name"], m) for a in archives if a["surviving"] for m in a["members"]}
    report["members_surviving"] = len(members_surviving)
    report["members_returned"] = len(credited & members_surviving)
    report["members_returned_of_others"] = len(credited - members_surviving)
    report["exact_field"] = exact_field if exact_field["present"] else None
    if plain is not None:
        def places(entries):
            return [(e["display_name"], e["start_sector"], e["sector_count"]) for e in entries]

        front = places(plain["entries"])
        deep_front = places(doc["entries"][:len(front)])
        report["plain_entries"] = len(front)
        report["plain_unchanged"] = front == deep_front and all(
            e.get("source") == "scan" for e in doc["entries"][:len(front)])
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("manifest")
    parser.add_argument("originals")
    parser.add_argument("deep_json")
    parser.add_argument("--plain")
    parser.add_argument("--cwd", default=".")
    args = parser.parse_args()
    with open(args.manifest) as f:
        manifest = json.load(f)
    with open(args.deep_json) as f:
        doc = json.load(f)
    plain = None
    if args.plain:
        with open(args.plain) as f:
            plain = json.load(f)
    originals = Originals(manifest, args.originals)
    json.dump(check(manifest, originals, doc, plain, args.cwd), sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
