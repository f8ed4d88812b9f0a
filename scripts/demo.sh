#!/usr/bin/env bash
# The main job on a built-in sample: builds a disk image holding a few ZIP archives among
# filler, scans it, lists each archive's members, saves them all and tests every saved file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TARGETS=rozodo-cli bash scripts/build.sh
cli=${BUILD_DIR:-build}/src/cli/rozodo-cli
mkdir -p out
rm -rf out/recovered && mkdir -p out/recovered
echo "== building out/sample.img"
python3 tests/fixtures/make_sample_image.py out/sample.img
echo "== rozodo-cli scan --preview --save out/recovered out/sample.img"
"$cli" scan --preview --save out/recovered out/sample.img
echo "== testing what was recovered"
for archive in out/recovered/*.ZIP; do
  unzip -tq "$archive"
done
