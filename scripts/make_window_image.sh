#!/usr/bin/env bash
# The disk image the README's pictures of the window show: 8192 sectors of text filler with
# three ZIP archives made here by zip at sector 2048 and after: plain names, many members, and
# Chinese names stored in code page 936, as archives made on Chinese Windows store them.
#   usage: scripts/make_window_image.sh IMAGE
set -eu  # no pipefail: the filler pipes end their `yes` early on purpose
if [ $# -ne 1 ]; then
  echo "usage: $0 IMAGE" >&2
  exit 2
fi
image=$(realpath -m "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

words() {  # $1 lines of filler text
  yes "disk sector archive carve volume header member chunk" | head -n "$1"
}
noise() {  # $1 lines of text that compresses poorly, so each archive spans some sectors
  base64 -w 76 /dev/urandom | head -n "$1"
}

# Three archives: plain names, many members, and Chinese names stored in code page 936, as
# archives made on Chinese Windows store them.
mkdir -p "$work/a/notes" "$work/b" "$work/c"
noise 60 >"$work/a/readme.txt"
noise 90 >"$work/a/notes/todo.txt"
noise 120 >"$work/a/notes/done.txt"
for i in $(seq -w 1 12); do noise $((10 * 10#$i)) >"$work/b/report-$i.txt"; done
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t CP936; }
mkdir -p "$work/c/$(gbk 数据)" "$work/c/$(gbk 照片)"
words 200 >"$work/c/$(gbk 数据)/$(gbk 说明).txt"
seq 1 3000 | sed 's/$/,0.5,完成/' >"$work/c/$(gbk 数据)/$(gbk 表格).csv"
head -c 20000 /dev/urandom >"$work/c/$(gbk 照片)/$(gbk 相册).raw"
(cd "$work/a" && LC_ALL=C zip -q -r -D "$work/a.zip" .)
(cd "$work/b" && LC_ALL=C zip -q -r -D "$work/b.zip" .)
(cd "$work/c" && LC_ALL=C zip -q -r -D -0 "$work/c.zip" .)

# 8192 sectors of text filler, the archives written at sectors 2048 and after.
words 200000 | head -c $((8192 * 512)) >"$image"
sector=2048
for archive in a b c; do
  dd if="$work/$archive.zip" of="$image" bs=512 seek="$sector" conv=notrunc status=none
  size=$(stat -c %s "$work/$archive.zip")
  sector=$((sector + (size + 511) / 512 + 97))
done

echo "make_window_image: $image"
