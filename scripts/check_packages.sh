#!/usr/bin/env bash
# The Debian packages as a user meets them: lintian finds nothing, they
# install, /usr/bin/lobra runs an example with the installed module, the
# manual page and the bash completion are found, and they remove cleanly.
# Usage (as root): check_packages.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1
examples=$2
debs=("$build"/lobra_*.deb "$build"/liblobra1_*.deb "$build"/liblobra-dev_*.deb)
for deb in "${debs[@]}"; do [ -f "$deb" ] || { echo "missing: $deb" >&2; exit 1; }; done

echo "-- lintian"
report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true)
if [ -n "$report" ]; then
  echo "$report"
  exit 1
fi

work=$(mktemp -d)
cleanup() {
  dpkg -r liblobra-dev lobra liblobra1 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
echo "-- install"
dpkg -i "${debs[@]}" >/dev/null

echo "-- /usr/bin/lobra with the installed module"
/usr/bin/lobra "$examples/ring.ini" -o "$work/ring.stl" 2>"$work/summary"
grep -q "^module Lobra,5 (/usr/lib/[^/]*/lobra/Lobra.vqp)$" "$work/summary" || { cat "$work/summary"; exit 1; }
test -s "$work/ring.stl"
test -f /usr/share/lobra/lobra.html || echo "(no page in these packages: built without LOBRA_WEB_PAGE)"

echo "-- manual page"
# Each command's output is taken whole before it is searched: a reader that
# stops at its first match could kill the writer with SIGPIPE, which
# pipefail would count as a failure on a busy machine.
grep -q '/usr/share/man/man1/lobra.1.gz' <<<"$(man -w lobra)"
grep -q -- '--vary KEY=LIST' <<<"$(MANWIDTH=80 man lobra 2>/dev/null)"

echo "-- bash completion"
completion() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source /usr/share/bash-completion/completions/lobra
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _lobra; printf "%s\n" "${COMPREPLY[@]}"' completion "$@" 2>/dev/null
}
printf '{"parameterSets": {"tall": {"Type": "2"}, "thin": {"Type": "1"}}, "fileFormatVersion": "1"}' >"$work/sets.json"
grep -qx -- '--sheet' <<<"$(completion lobra --sh)"
grep -qx 3mf <<<"$(completion lobra -f '')"
grep -qxF 'Aspect\ rate=' <<<"$(completion lobra --set Asp)"
[ "$(completion lobra -p "$work/sets.json" -P t | sort | tr '\n' ' ')" = 'tall thin ' ]

echo "-- remove"
dpkg -r liblobra-dev lobra liblobra1 >/dev/null
[ ! -e /usr/bin/lobra ] && [ ! -e /usr/lib/x86_64-linux-gnu/liblobra.so.1 ]
echo "packages: lintian clean, installed, used and removed"
