#!/usr/bin/env bash
# The figures of scan --fs on an NTFS volume written by its own driver: mkntfs, then ntfs-3g
# (FUSE, over a loop device: needs root) fills it with small files and real jars from the
# machine's Java packages, deletes half the small files and half the jars, and copies more
# jars into the holes. Prints, side by side: the plain scan, --fs and --unallocated (time,
# entries, entries named, deleted ones named).
# Usage: bench/fs_figures.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
build=${1:-build}
size=${2:-256}
cli=$(readlink -f "$build/src/cli/rozodo-cli")
work=$(mktemp -d)
loop=""
cleanup() {
  mountpoint -q "$work/m" && umount "$work/m" || true
  [ -n "$loop" ] && losetup -d "$loop" || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mapfile -t jars < <(find /usr/share/java -name '*.jar' -size +8k -type f | sort | head -200)
[ "${#jars[@]}" -gt 10 ] || { echo "needs Debian's Java packages (/usr/share/java)"; exit 1; }
PATH=$PATH:/usr/sbin:/sbin
truncate -s "${size}M" vol.img
mkntfs -q -F -f -c 4096 vol.img >/dev/null 2>&1
loop=$(losetup -f --show vol.img)
mkdir m && ntfs-3g "$loop" m
mkdir m/small m/jars
for i in $(seq 1 3000); do head -c $((RANDOM % 6000 + 100)) /dev/urandom > "m/small/f$i.bin"; done
half=$(( ${#jars[@]} / 2 ))
for j in "${jars[@]:0:$half}"; do cp "$j" m/jars/; done
rm -f m/small/f*[13579].bin
i=0
for j in "${jars[@]:0:$half}"; do
  i=$((i + 1)); [ $((i % 2)) -eq 0 ] && rm -f "m/jars/$(basename "$j")"
done
for j in "${jars[@]:$half}"; do cp "$j" m/jars/; done
umount m
losetup -d "$loop"; loop=""
printf '%-16s %8s %8s %8s %8s\n' run seconds entries named deleted
for opt in "" --fs --unallocated; do
  start=$(date +%s.%N)
  "$cli" scan -q --json $opt vol.img > out.json
  end=$(date +%s.%N)
  python3 - "$opt" "$start" "$end" <<'PY'
import json, sys
doc = json.load(open("out.json"))
entries = doc["entries"]
named = [e for e in entries if "fs" in e]
deleted = [e for e in named if e["fs"]["deleted"]]
print("%-16s %8.2f %8d %8d %8d" % (sys.argv[1] or "plain", float(sys.argv[3]) - float(sys.argv[2]),
                                   len(entries), len(named), len(deleted)))
PY
done
echo "jars written: ${#jars[@]}, of which deleted: $((half / 2))"
