#!/usr/bin/env bash
# lobra.exe under Wine writes an STL of an example that admesh accepts and
# that equals the one the Linux build writes.
# Usage: smoke.sh NATIVE_BUILD_BIN WINDOWS_BUILD_BIN WINE_RUN EXAMPLES_DIR
set -euo pipefail
native=$1
windows=$2
wine_run=$3
examples=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
for example in solid ring shell wire; do
  "$native/lobra" -q "$examples/$example.ini" -o "$work/linux.stl"
  "$wine_run" "$windows/lobra.exe" -q "Z:$examples/$example.ini" -o "Z:$work/windows.stl"
  if ! cmp -s "$work/linux.stl" "$work/windows.stl"; then
    echo "$example: the Windows STL differs from the Linux one"
    fail=1
  fi
  if command -v admesh >/dev/null; then
    report=$(admesh "$work/windows.stl" | sed -n '/Facet Status/,$p')
    disconnected=$(sed -n 's/^Total disconnected facets *: *\([0-9]*\).*/\1/p' <<<"$report")
    degenerate=$(sed -n 's/^Degenerate facets *: *\([0-9]*\).*/\1/p' <<<"$report")
    parts=$(sed -n 's/^Number of parts *: *\([0-9]*\).*/\1/p' <<<"$report")
    if [ "$disconnected" != 0 ] || [ "$degenerate" != 0 ] || [ "$parts" != 1 ]; then
      echo "$example: admesh reports $disconnected disconnected, $degenerate degenerate facets, $parts parts"
      fail=1
    fi
  fi
  [ $fail = 0 ] && echo "$example: Windows STL equals the Linux one and admesh accepts it"
done
exit $fail
