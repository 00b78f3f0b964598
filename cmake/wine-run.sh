#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own, quietly.
# WINEPREFIX defaults to a folder next to the program's build tree.
set -euo pipefail
: "${WINEPREFIX:=${LOBRA_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
fi
exec wine "$@"
