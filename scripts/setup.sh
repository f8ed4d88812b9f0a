#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the sample and the window need,
# and the packages named as arguments (scripts/setup-windows.sh names its own).
# Idempotent and quick when everything is present: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev nlohmann-json3-dev libssl-dev
  qt6-base-dev qt6-translations-l10n libgl-dev xvfb xauth fonts-noto-cjk
  zlib1g-dev libdeflate-dev
  zip unzip p7zip-full fastjar libarchive-tools python3 clang libclang-rt-dev clang-format clang-tidy
  libfuse3-dev fuse3
  libewf-dev ewf-tools libxml2-dev
  libtsk-dev mtools dosfstools e2fsprogs fdisk ntfs-3g exfatprogs exfat-fuse
  dpkg-dev file debootstrap groff-base desktop-file-utils
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
