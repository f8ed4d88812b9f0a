#!/usr/bin/env bash
# Checks an installed rozodo: every file in its place, `rozodo-cli --version`, a scan (and save)
# of the sample image by the installed rozodo-cli, the man page and desktop entry, and the
# window host loading librozodo.so from the install's library directory.
#
#   tests/package/check_install.sh install BUILD_DIR   `cmake --install` of BUILD_DIR into a
#                                                        fresh prefix, checked there
#   tests/package/check_install.sh chroot ROOT         ROOT is a system with the package
#                                                        installed (prefix /usr); its programs run inside it
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=$1
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

case "$mode" in
  install)
    root=$work/root
    prefix=/usr/local
    cmake --install "$2" --prefix "$root$prefix" >/dev/null
    runner=()
    inside() { echo "$root$1"; }  # a path as the programs see it
    ;;
  chroot)
    root=$(cd "$2" && pwd)
    prefix=/usr
    runner=(chroot "$root")
    inside() { echo "$1"; }
    ;;
  *)
    echo "usage: $0 install BUILD_DIR | chroot ROOT" >&2
    exit 2
    ;;
esac

fail() {
  echo "check_install: $*" >&2
  exit 1
}
version=$(sed -n 's/^project(rozodo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

echo "== files under $prefix"
for file in bin/rozodo bin/rozodo-cli share/man/man1/rozodo-cli.1 \
  share/applications/rozodo.desktop share/icons/hicolor/scalable/apps/rozodo.svg; do
  [ -f "$root$prefix/$file" ] || fail "$prefix/$file is missing"
done
library=$(cd "$root$prefix" && find lib* -name librozodo.so | head -1)
[ -n "$library" ] || fail "librozodo.so is not under $prefix/lib"
echo "   bin/rozodo bin/rozodo-cli $library share/..."

echo "== rozodo-cli --version"
"${runner[@]}" "$(inside "$prefix/bin/rozodo-cli")" --version | tee "$work/version"
[ "$(head -1 "$work/version")" = "rozodo-cli $version" ] || fail "--version does not say $version"

echo "== rozodo-cli scan --save of the sample image"
mkdir -p "$root/tmp"
scratch=$(mktemp -d "$root/tmp/rozodo-check.XXXXXX")
trap 'rm -rf "$scratch"; cleanup' EXIT
python3 tests/fixtures/make_sample_image.py "$scratch/sample.img" >/dev/null
mkdir "$scratch/saved"
scratch_in=$(inside "${scratch#"$root"}")
"${runner[@]}" "$(inside "$prefix/bin/rozodo-cli")" scan --json --save "$scratch_in/saved" \
  "$scratch_in/sample.img" >"$work/scan.json"
python3 - "$work/scan.json" "$scratch/saved" <<'PY'
import json, os, sys, zipfile
doc = json.load(open(sys.argv[1]))
starts = [e["start_sector"] for e in doc["entries"]]
assert starts == [2048, 6000, 30001, 52000], starts
for entry in doc["entries"]:
    path = os.path.join(sys.argv[2], entry["display_name"])
    assert zipfile.ZipFile(path).testzip() is None, path
print("   4 entries at the sample's sectors; every saved archive tests good")
PY

echo "== man page and desktop entry"
groff -man -ww -z "$root$prefix/share/man/man1/rozodo-cli.1" 2>"$work/groff"
[ ! -s "$work/groff" ] || fail "groff: $(cat "$work/groff")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root$prefix/share/applications/rozodo.desktop"
fi
grep -q '^Exec=rozodo' "$root$prefix/share/applications/rozodo.desktop"
echo "   formatted without warnings; the desktop entry is valid"

echo "== rozodo (the window host) loads librozodo.so from $prefix/$library"
QT_QPA_PLATFORM=offscreen "${runner[@]}" "$(inside "$prefix/bin/rozodo")" 2>"$work/host.err" &
host=$!
loaded=""
for _ in $(seq 1 150); do
  loaded=$(grep -o '/[^ ]*librozodo\.so$' "/proc/$host/maps" 2>/dev/null | head -1 || true)
  [ -n "$loaded" ] && break
  kill -0 "$host" 2>/dev/null || break
  sleep 0.2
done
kill "$host" 2>/dev/null || true
wait "$host" 2>/dev/null || true
[ -n "$loaded" ] || fail "the host did not load librozodo.so: $(cat "$work/host.err")"
# The kernel shows the path from this process's root, also for a program inside the chroot.
expected=$root$prefix/$library
[ "$(realpath -m "$loaded")" = "$(realpath -m "$expected")" ] || fail "loaded $loaded, not $expected"
echo "   loaded $loaded"
echo "check_install: all good"
