#!/usr/bin/env bash
# lobra.exe started as Explorer starts it, on a console window of its own with
# no arguments, says how it is used and waits for a key; on a console of its
# own with arguments, on a console it shares (as with cmd), or with standard
# input a file, it never waits. A console of its own is a window: Wine draws
# it on a virtual X display, in a prefix of this test's own so that no other
# test's Wine programs are tied to that display.
# Usage: own_console.sh WINE_RUN OWN_CONSOLE_HOST_EXE LOBRA_EXE
set -euo pipefail
wine_run=$1
host=$2
lobra=$3
if [ -z "${LOBRA_OWN_CONSOLE_DISPLAY:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "skip a console of lobra.exe's own: no xvfb-run (Debian's xvfb) for Wine to draw it on"
    exit 77
  fi
  LOBRA_OWN_CONSOLE_DISPLAY=1 exec xvfb-run -a bash "$0" "$@"
fi
work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# The prefix made before anything runs in it, its COM ports /dev/null.
"$wine_run" cmd /c exit >/dev/null 2>&1 || true
for n in 1 2 3 4; do ln -sfn /dev/null "$WINEPREFIX/dosdevices/com$n"; done

exe="Z:${lobra//\//\\}"
fail=0
for case in "waits" "ends --version" "ends --help" "ends-shared" "ends-input-file"; do
  # shellcheck disable=SC2086  # a case is a mode and its arguments
  if said=$("$wine_run" "$host" "$exe" $case 2>&1 | tr -d '\r'); then
    echo "${said##*$'\n'} ($case)"
  else
    echo "FAIL $case: ${said##*$'\n'}"
    fail=1
  fi
done
exit $fail
