#!/usr/bin/env bash
# Takes a picture of the native Windows window under Wine and Xvfb: cross-builds the snapshot
# program (the window without the host), makes the disk image of tests/fixtures/make_window_image.sh,
# and runs it with the image attached. The window scans the image, selects the last archive
# found so that its member names show, and its picture is written to OUT.png.
#   usage: scripts/screenshot-windows.sh OUT.png
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT.png" >&2
  exit 2
fi
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
BUILD_TARGETS="window_snapshot" bash scripts/build-windows.sh
snapshot=$(realpath "${BUILD_DIR:-build-win}/src/shell/win32/window_snapshot.exe")
# shellcheck disable=SC1090
source <(bash scripts/wine-env.sh exports)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash tests/fixtures/make_window_image.sh "$work/sample.img" >/dev/null

rm -f "$out"
xvfb-run -a -s "-screen 0 1024x768x24" wine "$snapshot" "Z:$work/sample.img" "Z:$work/window.bmp"
python3 tools/bmp_to_png.py "$work/window.bmp" "$out"
echo "screenshot-windows: $out"
