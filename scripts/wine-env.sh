#!/usr/bin/env bash
# The Wine settings every Windows step shares: a throwaway prefix of this checkout (outside
# the user's own ~/.wine), no debug chatter, no desktop integration.
#   wine-env.sh prefix    prints the prefix's path
#   wine-env.sh exports   prints the export lines to `source`
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${WINEPREFIX_ROZODO:-$PWD/build-win-deps/wineprefix}
case "${1:-exports}" in
  prefix) echo "$prefix" ;;
  exports)
    echo "export WINEPREFIX='$prefix'"
    echo "export WINEDEBUG=-all"
    echo "export WINEARCH=win64"
    # No menu entries, file associations or Mono/Gecko installers in a test prefix.
    echo "export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=d;mshtml=d'"
    ;;
  *) echo "usage: $0 prefix|exports" >&2; exit 2 ;;
esac
