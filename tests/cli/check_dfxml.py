#!/usr/bin/env python3
"""Reads a DFXML report of `rozodo-cli scan` back with xml.etree and checks it against the
scan's JSON document (same run) and the raw image's bytes.

Every fileobject must be one of the scan's entries: its filename the display name, its byte
runs laid end to end from file offset 0, covering the entry's sectors on the image and adding
up to its filesize; a saved file's MD5 and SHA-256 must be those of the saved file and of the
image bytes its runs point at. Prints what is wrong and exits 1, or exits 0.
"""
import argparse
import hashlib
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

SECTOR = 512
problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)
    return condition


def text_of(parent, path):
    node = parent.find(path)
    return None if node is None else (node.text or "")


def image_bytes(image, runs):
    data = b""
    with open(image, "rb") as f:
        for run in runs:
            f.seek(int(run.get("img_offset")))
            data += f.read(int(run.get("len")))
    return data


def check_creator(root, args):
    creator = root.find("creator")
    if not expect(creator is not None, "no creator"):
        return
    expect(text_of(creator, "program") == "rozodo-cli", "program is not rozodo-cli")
    expect(text_of(creator, "version") == args.version,
           "version %r, not %r" % (text_of(creator, "version"), args.version))
    libraries = {lib.get("name"): lib.get("version")
                 for lib in creator.findall("build_environment/library")}
    for name in args.library:
        expect(libraries.get(name), "library %s missing from build_environment" % name)
    expect(all(v for v in libraries.values()), "a library without a version")
    expect(text_of(creator, "build_environment/compiler"), "no compiler")
    command = text_of(creator, "execution_environment/command_line") or ""
    for word in args.command_word:
        expect(word in command, "command line %r lacks %r" % (command, word))
    start = text_of(creator, "execution_environment/start_time") or ""
    expect(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", start), "start_time %r" % start)
    for field in ("os_sysname", "arch", "uid"):
        expect(text_of(creator, "execution_environment/" + field), "no " + field)


def check_file_objects(root, scan, args):
    entries = scan["entries"]
    saved = {re.split(r"[\\/]", s["path"])[-1]: s for s in scan.get("saved", [])}
    objects = root.findall("fileobject")
    expect(len(objects) == len(entries), "%d fileobjects for %d entries" % (len(objects), len(entries)))
    for obj, entry in zip(objects, entries):
        name = text_of(obj, "filename")
        expect(name == entry["display_name"], "fileobject %r for entry %r" % (name, entry["display_name"]))
        size = int(text_of(obj, "filesize") or -1)
        runs = obj.findall("byte_runs/byte_run")
        expect(runs, "%s: no byte runs" % name)
        at = 0
        for run in runs:
            expect(int(run.get("offset")) == at, "%s: a run at file offset %s, not %d" % (name, run.get("offset"), at))
            at += int(run.get("len"))
        deep = entry.get("source") == "deep"
        if deep:
            # A deep entry's runs are its fragments, in file order; a rebuilt archive's new
            # central directory follows them and lies nowhere on the image.
            fragments = [(f["byte_offset"], f["bytes"]) for f in entry["fragments"]]
            expect([(int(r.get("img_offset")), int(r.get("len"))) for r in runs] == fragments,
                   "%s: runs are not the entry's fragments" % name)
            expect(at == size if entry["intact"] else at < size,
                   "%s: runs cover %d bytes of %d" % (name, at, size))
        else:
            expect(size == entry["sector_count"] * SECTOR, "%s: filesize %d" % (name, size))
            expect(at == size, "%s: runs cover %d bytes of %d" % (name, at, size))
            # An entry is one stretch of sectors: its runs, end to end on the image, are exactly it.
            first = int(runs[0].get("img_offset")) if runs else -1
            expect(first == entry["start_sector"] * SECTOR, "%s: img_offset %d" % (name, first))
            for a, b in zip(runs, runs[1:]):
                expect(int(a.get("img_offset")) + int(a.get("len")) == int(b.get("img_offset")),
                       "%s: runs not contiguous on the image" % name)
        digests = {h.get("type"): h.text for h in obj.findall("hashdigest")}
        if name not in saved:
            expect(not digests, "%s: digests for a file that was not saved" % name)
            continue
        path = saved[name]["path"]
        if args.saved_folder:
            path = os.path.join(args.saved_folder, name)
        with open(path, "rb") as f:
            content = f.read()
        on_image = image_bytes(args.image, runs)
        expect(len(content) == size, "%s: saved %d bytes, filesize %d" % (name, len(content), size))
        expect(content[:len(on_image)] == on_image,
               "%s: the saved file differs from the image at its runs" % name)
        for kind in ("md5", "sha256"):
            want = hashlib.new(kind, content).hexdigest()
            expect(digests.get(kind) == want, "%s: %s %r, not %s" % (name, kind, digests.get(kind), want))


def main():
    parser = argparse.ArgumentParser(description=__doc__, fromfile_prefix_chars="@")
    parser.add_argument("report")
    parser.add_argument("scan_json")
    parser.add_argument("--image", required=True, help="the raw image the scanned target holds")
    # The saved files' paths in the JSON are the program's own; under Wine they name another
    # system's files, which lie in this folder.
    parser.add_argument("--saved-folder", help="where the saved files lie")
    parser.add_argument("--target", required=True, help="the image_filename expected")
    parser.add_argument("--version", required=True)
    parser.add_argument("--library", action="append", default=[])
    parser.add_argument("--command-word", action="append", default=[])
    args = parser.parse_args()

    root = ET.parse(args.report).getroot()
    with open(args.scan_json, encoding="utf-8") as f:
        scan = json.load(f)
    expect(root.tag == "dfxml", "root is %s" % root.tag)
    expect(root.get("xmloutputversion") == "1.0", "no xmloutputversion")
    ns = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
    expect(root.find(ns + "metadata") is not None or root.find("metadata") is not None, "no metadata")
    check_creator(root, args)
    expect(text_of(root, "source/image_filename") == args.target,
           "image_filename %r" % text_of(root, "source/image_filename"))
    with open(args.image, "rb") as f:
        f.seek(0, 2)
        expect(int(text_of(root, "source/image_size") or -1) == f.tell(), "image_size")
    check_file_objects(root, scan, args)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
