#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header from a layer above its own.

The layers, lowest first. A file may include headers of its own layer and of any layer below
it; layers that share a rank (the engine and fs/, the two front ends) may not include each
other. A layer is the longest folder in the table that holds the file: src/disk/ with any subfolders is one layer,
src/carve/ is split into the engine's stages, its files outside them being the top.
Usage: check_layers.py SRC_DIR
"""
import pathlib
import re
import sys

LAYERS = [
    ("core", 0),
    ("convert", 1),
    ("disk", 2),
    ("carve/zip", 3),
    ("carve/read", 4),
    ("carve/walk", 5),
    ("carve/output", 6),
    ("carve/deep/index", 7),
    ("carve/deep/check", 8),
    ("carve/deep", 9),
    ("carve", 10),
    ("fs", 10),
    ("cli", 11),
    ("shell", 11),
]
RANK = dict(LAYERS)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(relative):
    """The layer of a path relative to src/, or None when no layer holds it."""
    best = None
    for name, _ in LAYERS:
        if relative == name or relative.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def violations(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            # Project headers are named from src/; a name that is not is looked up beside the
            # file; anything else (generated, third-party) belongs to no layer.
            target = src / included
            if not target.exists():
                target = path.parent / included
                if not target.exists():
                    continue
            target_layer = layer_of(target.resolve().relative_to(src.resolve()).as_posix())
            if target_layer is None or target_layer == own:
                continue
            if RANK[target_layer] >= RANK[own]:
                found.append(f"{relative}: includes {included} ({target_layer} is not below {own})")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    if not (src / "carve").is_dir():
        print(f"{src} holds no carve/: not the source folder", file=sys.stderr)
        return 2
    found = violations(src)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
