#!/usr/bin/env bash
# The formatter and the linter with the repository's settings (.clang-format, .clang-tidy).
# Fails on any file clang-format would change and on any clang-tidy finding. Needs a
# configured build for its compile_commands.json (${BUILD_DIR:-build}).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== clang-tidy"
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "lint: $build_dir/compile_commands.json is missing; build first" >&2
  exit 1
fi
# Every translation unit the Linux build compiles, except generated ones (Qt's moc output); the
# Windows sources (*_win32.cpp, src/shell/win32/, tests/window_win32/) are the cross build's and
# compile only against the MinGW headers.
mapfile -t units < <(git ls-files 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp' |
  grep -v -E '_win32(_test)?\.cpp$|/win32/|/window_win32/')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet --warnings-as-errors='*' >"$log" 2>&1 || {
  grep -E "warning:|error:" "$log" | sort -u
  echo "lint: clang-tidy found problems" >&2
  exit 1
}
echo "lint: clean"
