#!/usr/bin/env bash
# Cross-builds the Windows programs into ${BUILD_DIR:-build-win} with MinGW-w64: rozodo.dll
# (its one export `rozodo` shows the window), the host rozodo.exe, rozodo-cli.exe and the test
# programs. GoogleTest, libdeflate, libxml2 and libtsk are built once from Debian's sources with
# the same toolchain, into build-win-deps/. ${BUILD_TARGETS} (space-separated) limits what is
# built; extra arguments go to cmake's configure step.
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
# by apt from a source list of our own, checked against the archive's signed index. $2 and $3,
# when given, are a suite of the machine's first mirror and the version to take from it instead.
debian_source() {
  local apt_dir=$deps/apt package=$1
  rm -rf "$apt_dir" "${deps:?}/$1"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$apt_dir/source"
  touch "$apt_dir/sources.list"
  # The machine's own Debian mirror and suite, for source packages.
  local sources=$apt_dir/sources.list.d/debian-src.sources
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$sources"
  if [ -n "${2:-}" ]; then
    printf '\nTypes: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n%s\n' \
      "$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | head -n 1)" "$2" \
      "$(grep -m 1 '^Signed-By:' /etc/apt/sources.list.d/debian.sources)" >>"$sources"
    package=$1=$3
  fi
  local apt_options=(-q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o APT::Sandbox::User=root
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" -o Dir::State::Lists="$apt_dir/lists")
  apt-get "${apt_options[@]}" update >/dev/null
  (cd "$apt_dir/source" && apt-get "${apt_options[@]}" source --download-only "$package" >/dev/null)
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

# The Sleuth Kit (scan --fs) has no MinGW package either. Of its Debian sources, the mirror here
# serves 4.14.0's alone (from unstable; the release's own 4.11.1 is not there): that one is
# built, with the same interface as the Linux build's. Only the library is built, from the
# parts that read images, partition tables and file systems (base img vs fs pool util), with
# zlib (compressed HFS+ files) and none of the other optional libraries, programs, Java or
# database parts; their pieces go into one static libtsk.a. Three build fixes, none in its
# sources: it includes <Windows.h> as Visual Studio spells it, where MinGW-w64's header is
# windows.h on a file system that tells case apart; configure asks for regexec, which only
# fiwalk (a program not built) uses; and -Werror in two folders meets MinGW-w64's own fseeko
# macro, which tsk_os.h defines again.
if [ ! -f "$prefix/lib/libtsk.a" ]; then
  echo "build-windows: building libtsk (The Sleuth Kit) for Windows into $prefix"
  debian_source sleuthkit sid 4.14.0+dfsg-1
  tsk=$deps/sleuthkit
  shim=$deps/sleuthkit-shim
  rm -rf "$shim" && mkdir -p "$shim/pkgconfig"
  echo '#include <windows.h>' >"$shim/Windows.h"
  parts=(base img vs fs pool util util/Bitlocker)
  log=$deps/sleuthkit-build.log
  # Its compiler's many warnings go to the log, which is shown when a step fails.
  if ! {
    (cd "$tsk" && ./bootstrap) &&
      # pkg-config is the build machine's: it is kept from offering Linux libraries.
      (cd "$tsk" && PKG_CONFIG_LIBDIR="$shim/pkgconfig" ./configure --host=x86_64-w64-mingw32 \
        CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix CPPFLAGS="-I$shim" \
        CFLAGS=-O2 CXXFLAGS="-O2 -Wno-error" --prefix="$prefix" --disable-shared \
        --enable-static --disable-java --disable-cppunit --without-afflib --without-libewf \
        --without-libvhdi --without-libvmdk --without-libbfio --without-libvslvm \
        ac_cv_search_regexec="none required") &&
      (for part in "${parts[@]}"; do make -C "$tsk/tsk/$part" -j "$(nproc)" || exit 1; done) &&
      make -C "$tsk/tsk/auto" guid.lo &&
      make -C "$tsk" install-nobase_includeHEADERS
  } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-windows: building libtsk failed; the whole log is $log" >&2
    exit 1
  fi
  mkdir -p "$prefix/lib"
  {
    echo "CREATE $prefix/lib/libtsk.a"
    for part in "${parts[@]}"; do
      for lib in "$tsk/tsk/$part"/.libs/*.a; do echo "ADDLIB $lib"; done
    done
    # The GUIDs APFS is read with; the rest of auto/ is the database layer.
    echo "ADDMOD $tsk/tsk/auto/guid.o"
    echo SAVE
    echo END
  } | x86_64-w64-mingw32-ar -M
  x86_64-w64-mingw32-ranlib "$prefix/lib/libtsk.a"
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
