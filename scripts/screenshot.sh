#!/usr/bin/env bash
# Takes a picture of the window: builds the snapshot program (the window without the host),
# makes a small disk image holding a few ZIP archives (tests/fixtures/make_window_image.sh), and runs
# it under Xvfb with the image attached. The window scans the image, selects the last archive
# found so that its member names show, and writes its picture to OUT.png.
#   usage: scripts/screenshot.sh OUT.png
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT.png" >&2
  exit 2
fi
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TARGETS="window_snapshot" bash scripts/build.sh
snapshot=$(realpath "${BUILD_DIR:-build}/src/shell/window_snapshot")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$work/sample.img"
bash tests/fixtures/make_window_image.sh "$image"

rm -f "$out"
xvfb-run -a -s "-screen 0 1024x768x24" "$snapshot" "$image" "$out"
if [ ! -s "$out" ]; then
  echo "screenshot: no picture was written to $out" >&2
  exit 1
fi
echo "screenshot: $out"
