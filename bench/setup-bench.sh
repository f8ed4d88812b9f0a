#!/usr/bin/env bash
# Installs what the benchmarks need beyond the suite's (scripts/setup.sh): Debian's Java library
# packages below, whose jars are the real archives the benchmarks lay onto their images and
# volumes (built by many tools, sharing manifests, licences and directory entries byte for
# byte; thousands of small classes in some, large resources in others), and libfuse3 with a C
# compiler for serving an image through tests/support/faulty_image_fs.c (deep_scale.py --reads).
# The benchmarks take the jars of exactly these packages (`--list-java` prints them, and
# installs nothing), not whatever else /usr/share/java holds, so their images stay the same from
# one machine to the next. With --office also LibreOffice's Writer, whose documents are ZIP
# containers too (bench/exact_reassembly.py uses them when soffice is there).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
java=(libguava-java libjackson2-databind-java libjackson2-core-java libjackson2-annotations-java
      junit4 junit5 libopentest4j-java libhamcrest-java
      libcommons-lang3-java libcommons-io-java libcommons-cli-java libcommons-compress-java
      libcommons-collections4-java libcommons-math3-java libhttpclient-java libjoda-time-java
      libgoogle-gson-java liblog4j2-java libbcprov-java libicu4j-java libxerces2-java
      libasm-java libnetty-java libjsoup-java libslf4j-java libguice-java
      libmaven3-core-java libmaven-resolver-java libplexus-utils2-java
      libplexus-classworlds-java libsisu-inject-java libsisu-plexus-java
      libwagon-http-shaded-java libwagon-file-java)
tools=(fuse3 libfuse3-dev pkg-config gcc libc6-dev)
if [ "${1:-}" = "--list-java" ]; then
  printf '%s\n' "${java[@]}"
  exit 0
fi
extra=("${java[@]}" "${tools[@]}")
if [ "${1:-}" = "--office" ]; then
  extra+=(libreoffice-writer-nogui)
fi
bash "$here/../scripts/setup.sh" "${extra[@]}"
