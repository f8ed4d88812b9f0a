#!/usr/bin/env bash
# Cross-builds the Windows programs into ${BUILD_DIR:-build-win} with MinGW-w64: rozodo.dll
# (its one export `rozodo` shows the window), the host rozodo.exe, rozodo-cli.exe and the test
# programs. GoogleTest is built once from Debian's sources with the same toolchain, into
# build-win-deps/. ${BUILD_TARGETS} (space-separated) limits what is built; extra arguments go
# to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-windows.sh
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
deps=$PWD/build-win-deps
prefix=$deps/prefix

if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "build-windows: building GoogleTest for Windows into $prefix"
  cmake -S /usr/src/googletest -B "$deps/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=ON >/dev/null
  cmake --build "$deps/googletest" -j "$(nproc)"
  cmake --install "$deps/googletest" >/dev/null
fi

# Unpacks Debian's source package $1 (the version the Linux build links) into $deps/$1: fetched
# by apt from a source list of our own, checked against the archive's signed index.
debian_source() {
  local apt_dir=$deps/apt
  rm -rf "$apt_dir" "${deps:?}/$1"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$apt_dir/source"
  touch "$apt_dir/sources.list"
  # The machine's own Debian mirror and suite, for source packages.
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >"$apt_dir/sources.list.d/debian-src.sources"
  local apt_options=(-q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o APT::Sandbox::User=root
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" -o Dir::State::Lists="$apt_dir/lists")
  apt-get "${apt_options[@]}" update >/dev/null
  (cd "$apt_dir/source" && apt-get "${apt_options[@]}" source --download-only "$1" >/dev/null)
  dpkg-source --no-check -x "$apt_dir"/source/"$1"_*.dsc "$deps/$1" >/dev/null
}

# libdeflate (the deep pass) and libxml2 (DFXML reports) have no MinGW package: their Debian
# sources are built once with the same toolchain, as static libraries alone.
if [ ! -f "$prefix/lib/libdeflate.a" ]; then
  echo "build-windows: building libdeflate for Windows into $prefix"
  debian_source libdeflate
  make -C "$deps/libdeflate" -j "$(nproc)" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    libdeflatestatic.lib >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$deps/libdeflate/libdeflate.h" "$prefix/include/"
  cp "$deps/libdeflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
fi
if [ ! -f "$prefix/include/libxml2/libxml/xmlwriter.h" ]; then
  echo "build-windows: building libxml2 for Windows into $prefix"
  debian_source libxml2
  # The writer and the UTF-8 check are all DFXML uses: no compression, network, codecs or
  # programs.
  cmake -S "$deps/libxml2" -B "$deps/libxml2-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF >/dev/null
  cmake --build "$deps/libxml2-build" -j "$(nproc)" >/dev/null
  cmake --install "$deps/libxml2-build" >/dev/null
fi

# Test discovery runs the test programs through Wine while building: in our own prefix, with
# one Wine server for all of them, ended with the build.
# shellcheck disable=SC1090
source <(bash scripts/wine-env.sh exports)
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine starts its own service processes with the first program; started here, they do not
# hold on to the output of the first test that would otherwise start them.
wine cmd /c exit </dev/null >/dev/null 2>&1

build_dir=${BUILD_DIR:-build-win}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DROZODO_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DROZODO_BUILD_BENCH=OFF -DROZODO_BUILD_SHELL=ON -DROZODO_BUILD_TESTS=ON "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
