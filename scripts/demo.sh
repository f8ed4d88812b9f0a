#!/usr/bin/env bash
# The main job on a built-in sample: builds a disk image holding a few ZIP archives among
# filler, scans it and lists what was found.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TARGETS=rozodo-cli bash scripts/build.sh
cli=${BUILD_DIR:-build}/src/cli/rozodo-cli
mkdir -p out
echo "== building out/sample.img"
python3 scripts/make_sample_image.py out/sample.img
echo "== rozodo-cli scan out/sample.img"
"$cli" scan out/sample.img
