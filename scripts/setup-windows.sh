#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under Wine need: MinGW-w64 with its zlib,
# Wine, Xvfb (the window under Wine), GoogleTest's sources, dpkg-source (libdeflate, libxml2 and
# The Sleuth Kit are built from Debian's source packages) and the autotools that The Sleuth
# Kit's sources are configured with, besides scripts/setup.sh's packages.
# Idempotent and quick when everything is present; makes the Wine prefix once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev dpkg-dev \
  autoconf automake libtool \
  wine wine64 fonts-wine xvfb xauth googletest python3

# A Wine prefix of our own, made once: wineboot writes a fresh Windows directory tree into it.
# Two settings for windows under Xvfb, which has no window manager: Wine draws the caption
# itself, and the dialog faces Wine has (Tahoma) give way to a CJK face of the machine, as a
# Chinese Windows shows its Chinese texts in its dialog font.
prefix=$(bash scripts/wine-env.sh prefix)
if [ ! -f "$prefix/.rozodo-settings" ]; then
  echo "setup-windows: making the Wine prefix $prefix"
  mkdir -p "$prefix"
  # shellcheck disable=SC1090
  source <(bash scripts/wine-env.sh exports)
  wineboot --init >/dev/null 2>&1
  settings=$(mktemp --suffix=.reg)
  cat >"$settings" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Tahoma"="Noto Sans CJK SC"
"MS Shell Dlg"="Noto Sans CJK SC"
"MS Shell Dlg 2"="Noto Sans CJK SC"
"Microsoft Sans Serif"="Noto Sans CJK SC"
REG
  wine regedit /S "Z:$settings" >/dev/null 2>&1
  wineserver --wait
  rm -f "$settings"
  touch "$prefix/.rozodo-settings"
fi
