#!/usr/bin/env bash
# lobra.exe started without a console and without standard output, as a
# service or a scheduled task may start it: the console and standard output
# as outputs are said to be missing, in words, exit 1, before the first run;
# a file is written as ever.
# Usage: no_output.sh WINE_RUN NO_OUTPUT_HOST_EXE LOBRA_EXE
set -euo pipefail
wine_run=$1
host=$2
lobra=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
exe="Z:${lobra//\//\\}"
# Each row: lobra.exe's arguments | what it says on standard error, then the
# host's line with its exit status.
rows=(
  "-q --vary Count=1..2 --sheet -|lobra: cannot write to standard output: lobra.exe was started without one"
  "-q --set Count=2 -o - -f csv|lobra: cannot write to standard output: lobra.exe was started without one"
  "-q --set Count=2 -o CONOUT\$ -f csv|lobra: cannot write 'CONOUT\$': lobra.exe has no console to write to (it was started without one)"
  "-q --set Count=2 -o CON.txt -f obj|lobra: cannot write 'CON.txt': lobra.exe has no console to write to (it was started without one)"
)
fail=0
for row in "${rows[@]}"; do
  IFS='|' read -r args says <<<"$row"
  eval "argv=($args)"
  said=$("$wine_run" "$host" "$exe" "${argv[@]}" 2>&1 | tr -d '\r')
  if [ "$said" != "$says"$'\n'"status 1" ]; then
    echo "FAIL $args: '$said', expected '$says' and status 1"
    fail=1
  elif [ -n "$(ls -A)" ]; then
    echo "FAIL $args: wrote $(ls -A)"
    fail=1
  else
    echo "ok   $args: $says"
  fi
done
said=$("$wine_run" "$host" "$exe" -q --set Count=2 -o x.stl 2>&1 | tr -d '\r')
if [ "$said" = "status 0" ] && [ -s x.stl ]; then
  echo "ok   -o x.stl: written"
else
  echo "FAIL -o x.stl: '$said'"
  fail=1
fi
exit $fail
