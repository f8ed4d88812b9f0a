#!/usr/bin/env bash
# Installs what bench/deep_scale.py needs beyond scripts/setup.sh: Debian's Java library
# packages, whose jars are the real archives of its jars images, and libfuse3 with a C compiler
# for serving an image through tests/support/faulty_image_fs.c (its --reads figures).
# Idempotent: only missing packages are installed. `--list-java` prints the Java packages, one a
# line, and installs nothing: deep_scale.py takes its jars from exactly these packages.
set -euo pipefail

# Well-known libraries, large and small, so the images hold jars of many shapes: thousands of
# small class files (icu4j, bcprov, netty), large resources, deflated and stored members.
java_packages=(
  libguava-java libjackson2-databind-java libjackson2-core-java junit5 junit4
  libcommons-lang3-java libcommons-collections4-java libcommons-math3-java
  libcommons-compress-java libhttpclient-java libjoda-time-java libgoogle-gson-java
  liblog4j2-java libbcprov-java libicu4j-java libxerces2-java libasm-java libnetty-java
)
tool_packages=(fuse3 libfuse3-dev pkg-config gcc libc6-dev)

if [ "${1:-}" = "--list-java" ]; then
  printf '%s\n' "${java_packages[@]}"
  exit 0
fi

missing=()
for p in "${java_packages[@]}" "${tool_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup-bench: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
