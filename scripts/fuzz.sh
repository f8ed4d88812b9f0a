#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for SECONDS (default 60),
# all at once, over the seed corpus (made here by fuzz/make_seeds.py) and the regression
# inputs in fuzz/regressions. New inputs collect in build-fuzz/corpus/<fuzzer>; a crash leaves
# its input in build-fuzz/findings/ and fails the script.
#   usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROZODO_BUILD_FUZZ=ON -DROZODO_BUILD_TESTS=OFF -DROZODO_BUILD_BENCH=OFF -DROZODO_BUILD_SHELL=OFF >/dev/null
fuzzers=(extent_walk_fuzzer preview_walk_fuzzer deep_scan_fuzzer)
cmake --build "$build" -j "$(nproc)" --target "${fuzzers[@]}"

python3 fuzz/make_seeds.py "$build/seeds"
mkdir -p "$build/findings"
pids=()
for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "$build/corpus/$fuzzer"
  # The first directory receives new inputs; seeds and regressions are only read.
  # Slowness is a finding: an input of 16 KiB that keeps the deep pass busy for seconds is a loop
  # no bound charges.
  timeout=10
  [ "$fuzzer" = deep_scan_fuzzer ] && timeout=3
  "$build/fuzz/$fuzzer" "$build/corpus/$fuzzer" "$build/seeds" fuzz/regressions \
    -max_total_time="$seconds" -timeout="$timeout" -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$fuzzer-" >"$build/$fuzzer.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  fuzzer=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz: $fuzzer: $(grep -E '^#[0-9]+.*DONE' "$build/$fuzzer.log" | tail -1)"
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$fuzzer.log" | sed "s/^/fuzz: $fuzzer: /"
  else
    status=1
    echo "fuzz: $fuzzer found a fault; its log:" >&2
    tail -n 60 "$build/$fuzzer.log" >&2
  fi
done
exit $status
