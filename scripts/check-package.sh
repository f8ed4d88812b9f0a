#!/usr/bin/env bash
# Installs the Debian package into a clean Debian made by debootstrap (the release and mirror
# of this machine) with apt, which brings its dependencies as on any machine, and checks the
# installed programs there with tests/package/check_install.sh. Needs root (debootstrap, chroot).
#   scripts/check-package.sh PACKAGE.deb
set -euo pipefail
cd "$(dirname "$0")/.."
package=$(realpath "$1")
. /etc/os-release
suite=${ROZODO_DEBIAN_SUITE:-$VERSION_CODENAME}
mirror=${ROZODO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=$(mktemp -d /tmp/rozodo-clean-root.XXXXXX)
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$root" "$root.log"
}
trap cleanup EXIT

echo "== debootstrap $suite (minbase) into $root"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.log" 2>&1 || {
  tail -20 "$root.log" >&2
  exit 1
}
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"

echo "== apt-get install ./$(basename "$package") on it"
cp "$package" "$root/tmp/"
chroot "$root" apt-get update -q >/dev/null
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q --no-install-recommends \
  "/tmp/$(basename "$package")" >"$root/tmp/install.log" 2>&1 || {
  tail -20 "$root/tmp/install.log" >&2
  exit 1
}
chroot "$root" dpkg -s rozodo | sed -n 's/^\(Status\|Version\|Depends\):/  \1:/p'

bash tests/package/check_install.sh chroot "$root"
