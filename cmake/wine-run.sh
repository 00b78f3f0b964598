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
  # Wine maps COM1 and on to this machine's serial ports: in a prefix of the
  # build's own, COM1 to COM9 (the names Windows keeps) are /dev/null (Wine's
  # own setting for them), so that what a program does with them reaches no
  # device of the machine's.
  for n in 1 2 3 4 5 6 7 8 9; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d /dev/null /f >/dev/null 2>&1 || true
  done
  # Wine takes the setting when it starts again, and makes the prefix's
  # dosdevices/com1 to com9 from it; they are pointed at /dev/null here too,
  # so that no start in between reaches a port. Wine gives the machine's own
  # ports the next free numbers (COM10 and on), names that no program here
  # opens.
  wineserver -w >/dev/null 2>&1 || true
  for n in 1 2 3 4 5 6 7 8 9; do
    ln -sfn /dev/null "$WINEPREFIX/dosdevices/com$n"
  done
fi
exec wine "$@"
