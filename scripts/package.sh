#!/usr/bin/env bash
# Builds the Debian package of rozodo with CPack, in the build directory the tests use (only
# what the install prefix /usr changes is built again), and prints the package's path.
# Dependencies are found by dpkg-shlibdeps. Needs the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target rozodo-cli rozodo rozodo_library >&2
rm -rf "$build_dir/package"
(cd "$build_dir" && cpack -G DEB -B "$PWD/package" >/dev/null)
package=$(ls "$build_dir"/package/rozodo_*.deb)
dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\):/  \1:/p' >&2
echo "$package"
