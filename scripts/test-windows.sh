#!/usr/bin/env bash
# The Windows programs, cross-built and run under Wine: the convert, disk, carve, command-line
# and window suites through CTest (everything under Xvfb, for the window), then the Windows
# programs against the Linux ones on the sample disk image: rozodo-cli.exe and the native
# window must list the same archives as the Linux rozodo-cli, every file rozodo-cli.exe saves
# must test sound with unzip; both command lines must read an NTFS volume alike (where a loop
# device and FUSE can be had); rozodo.dll must export only `rozodo`, and rozodo.exe must say so
# when rozodo.dll is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh
BUILD_TARGETS=rozodo-cli bash scripts/build.sh
# shellcheck disable=SC1090
source <(bash scripts/wine-env.sh exports)
build=${BUILD_DIR:-build-win}
linux_cli=build/src/cli/rozodo-cli
work=$(mktemp -d)
# One Wine server for the whole run, ended with it: a test started while the server of the one
# before shuts down would lose its connection. A server left running by an earlier run for the
# same prefix would refuse the persistent one, so it is ended first.
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# Wine starts its own service processes with the first program; started here, they do not
# hold on to the output of the first test that would otherwise start them.
wine cmd /c exit </dev/null >/dev/null 2>&1

echo "== Windows suites under Wine"
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

python3 tests/fixtures/make_sample_image.py "$work/sample.img" >/dev/null
mkdir -p "$work/saved"

echo "== the same archives on Linux and on Windows"
"$linux_cli" scan --json "$work/sample.img" >"$work/linux.json"
wine "$build/src/cli/rozodo-cli.exe" scan --json --save "Z:$work/saved" "Z:$work/sample.img" \
  >"$work/windows.json"
xvfb-run -a -s "-screen 0 1024x768x24" wine "$build/src/shell/win32/window_snapshot.exe" \
  "Z:$work/sample.img" "Z:$work/window.bmp" >"$work/window.txt" 2>/dev/null
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def entries(name):
    doc = json.load(open(f"{work}/{name}.json", encoding="utf-8"))
    return [(e["display_name"], e["start_sector"], e["sector_count"]) for e in doc["entries"]]
linux, windows = entries("linux"), entries("windows")
window = [(n, int(s), int(c)) for n, s, c in
          (line.split() for line in open(f"{work}/window.txt", encoding="utf-8") if line.strip())]
print(f"linux rozodo-cli: {len(linux)} archives; rozodo-cli.exe: {len(windows)}; window: {len(window)}")
if not linux or windows != linux or window != linux:
    sys.exit(f"the lists differ:\n linux   {linux}\n windows {windows}\n window  {window}")
PY
for archive in "$work"/saved/*.ZIP; do unzip -tq "$archive" >/dev/null; done
echo "saved by rozodo-cli.exe, tested by unzip: $(ls "$work"/saved | wc -l) archives"

echo "== the file system's names on Linux and on Windows"
# An NTFS volume that ntfs-3g wrote through a loop device, with an archive it laid in fragments
# and deleted: both programs must name the same files and bring the deleted archive back through
# its record alike (libtsk differs: Debian's on Linux, the one built from source here), and what
# rozodo-cli.exe saves of it must be the archive byte for byte. The names of volumes made without
# mounting are tested in the suites above.
ntfs_volume() {
  local d=$1 loop status=1 i=0 k
  truncate -s 16M "$d/vol.img" && mkntfs -q -F -f -c 4096 "$d/vol.img" >/dev/null 2>&1 &&
    python3 -c "import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a.bin', os.urandom(40000)); z.writestr('b.bin', os.urandom(30000))" \
      "$d/frag.zip" && loop=$(losetup -f --show "$d/vol.img" 2>/dev/null) || return 1
  if ntfs-3g "$loop" "$d/m" 2>/dev/null; then
    # Full, then every other one of the first thousand clusters freed: no hole fits the archive.
    mkdir "$d/m/fill"
    while head -c 4096 /dev/urandom >"$d/m/fill/$i" 2>/dev/null; do i=$((i + 1)); done
    rm -f "$d/m/fill/$i" && sync
    for k in $(seq 0 2 1000); do rm -f "$d/m/fill/$k"; done
    sync && cp "$d/frag.zip" "$d/m/frag.zip" && sync && rm "$d/m/frag.zip" && status=0
    umount "$d/m" || status=1
  fi
  losetup -d "$loop"
  return $status
}
ntfs=$work/ntfs
mkdir -p "$ntfs/m" "$ntfs/saved"
if PATH=$PATH:/usr/sbin:/sbin ntfs_volume "$ntfs"; then
  "$linux_cli" scan -q --json --fs "$ntfs/vol.img" >"$ntfs/linux.json"
  wine "$build/src/cli/rozodo-cli.exe" scan -q --json --fs --fs-names --save "Z:$ntfs/saved" \
    "Z:$ntfs/vol.img" >"$ntfs/windows.json"
  python3 - "$ntfs" <<'PY'
import json, sys
folder = sys.argv[1]
def reading(name):
    doc = json.load(open(f"{folder}/{name}.json", encoding="utf-8"))
    return doc["fs"], [(e["display_name"], e["start_sector"], e["sector_count"], e.get("source"),
                        e.get("fs"), e.get("fragments")) for e in doc["entries"]]
linux, windows = reading("linux"), reading("windows")
back = [e[4]["path"] for e in windows[1] if e[3] == "fs"]
print(f"{windows[0]['type']}: linux rozodo-cli {len(linux[1])} entries, rozodo-cli.exe "
      f"{len(windows[1])}; brought back through the record: {back}")
if windows != linux or back != ["/frag.zip"]:
    sys.exit(f"the readings differ:\n linux   {linux}\n windows {windows}")
PY
  cmp "$ntfs/frag.zip" "$ntfs/saved/frag.zip"
  echo "saved by rozodo-cli.exe: frag.zip, byte for byte"
else
  echo "skipped: needs root, losetup, mkntfs, ntfs-3g and /dev/fuse"
fi

echo "== rozodo.dll's export table"
exports=$(x86_64-w64-mingw32-objdump -p "$build/src/shell/win32/rozodo.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
echo "exports: $exports"
[ "$exports" = "rozodo" ] || { echo "rozodo.dll must export only rozodo" >&2; exit 1; }

echo "== rozodo.exe without rozodo.dll"
mkdir -p "$work/host"
cp "$build/src/shell/win32/rozodo.exe" "$work/host/"
if wine "$work/host/rozodo.exe" >"$work/host.out" 2>"$work/host.err"; then
  echo "rozodo.exe ran without its library" >&2
  exit 1
fi
grep -q "cannot load .*rozodo.dll" "$work/host.err" || { cat "$work/host.err" >&2; exit 1; }
head -n 2 "$work/host.err"
