#!/usr/bin/env bash
# The packages bench/exact_reassembly.py needs beyond the suite's (scripts/setup.sh): Debian's
# Java library packages below, whose jars are the real archives the bench lays onto its
# volumes, built by many different tools and sharing manifests, licences and directory entries
# byte for byte. The bench takes the jars of exactly these packages (`--list` prints them), not
# whatever else /usr/share/java holds, so its volumes stay the same from one machine to the
# next. With --office also LibreOffice's Writer, whose documents are ZIP containers too; the
# bench uses them when soffice is there and goes without otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
java=(libguava-java libcommons-lang3-java libcommons-io-java libcommons-cli-java
      libcommons-compress-java libcommons-collections4-java
      libjackson2-databind-java libjackson2-core-java libjackson2-annotations-java
      junit4 junit5 libopentest4j-java libhamcrest-java libasm-java libjsoup-java libslf4j-java
      libguice-java libmaven3-core-java libmaven-resolver-java libplexus-utils2-java
      libplexus-classworlds-java libsisu-inject-java libsisu-plexus-java
      libwagon-http-shaded-java libwagon-file-java)
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${java[@]}"
  exit 0
fi
extra=("${java[@]}")
if [ "${1:-}" = "--office" ]; then
  extra+=(libreoffice-writer-nogui)
fi
bash "$here/../scripts/setup.sh" "${extra[@]}"
