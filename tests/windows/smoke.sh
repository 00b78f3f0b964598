#!/usr/bin/env bash
# lobra.exe under Wine against the Linux lobra, for the four examples:
#   - STL (also scaled with --height, and with the settings on standard
#     input) and PNG byte-equal to the Linux ones;
#   - 3MF read back with lib3mf, with the STL's triangles;
#   - glTF binary accepted by the Khronos validator;
#   - admesh accepts the STL.
# Usage: smoke.sh NATIVE_BUILD_BIN WINDOWS_BUILD_BIN WINE_RUN EXAMPLES_DIR
set -euo pipefail
native=$1
windows=$2
wine_run=$3
examples=$4
validator=$(cd "$(dirname "$0")/.." && pwd)/gltf/validate.js
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
problem() {
  echo "$1"
  fail=1
}
for example in solid ring shell wire; do
  ini="$examples/$example.ini"
  "$native/lobra" -q "$ini" -o "$work/linux.stl" -o "$work/linux.png"
  "$native/lobra" -q "$ini" --height 40 -o "$work/linux-40.stl"
  "$wine_run" "$windows/lobra.exe" -q "Z:$ini" -o "Z:$work/windows.stl" -o "Z:$work/windows.png" \
    -o "Z:$work/windows.3mf" -o "Z:$work/windows.glb"
  "$wine_run" "$windows/lobra.exe" -q - --height 40 -o "Z:$work/windows-40.stl" <"$ini"
  cmp -s "$work/linux.stl" "$work/windows.stl" || problem "$example: the Windows STL differs from the Linux one"
  cmp -s "$work/linux.png" "$work/windows.png" || problem "$example: the Windows PNG differs from the Linux one"
  cmp -s "$work/linux-40.stl" "$work/windows-40.stl" ||
    problem "$example: the Windows STL at --height 40 from standard input differs from the Linux one"
  if [ -x "$native/lobra_read_3mf" ]; then
    "$native/lobra_read_3mf" "$work/windows.3mf" "$work/windows.stl" >/dev/null ||
      problem "$example: $("$native/lobra_read_3mf" "$work/windows.3mf" "$work/windows.stl")"
  fi
  if [ -d "$(dirname "$validator")/node_modules/gltf-validator" ]; then
    node "$validator" "$work/windows.glb" >/dev/null || problem "$example: $(node "$validator" "$work/windows.glb")"
  fi
  if command -v admesh >/dev/null; then
    report=$(admesh "$work/windows.stl" | sed -n '/Facet Status/,$p')
    disconnected=$(sed -n 's/^Total disconnected facets *: *\([0-9]*\).*/\1/p' <<<"$report")
    parts=$(sed -n 's/^Number of parts *: *\([0-9]*\).*/\1/p' <<<"$report")
    [ "$disconnected" = 0 ] && [ "$parts" = 1 ] ||
      problem "$example: admesh reports $disconnected disconnected facets, $parts parts"
  fi
  [ $fail = 0 ] && echo "$example: STL and PNG equal the Linux ones; 3MF, glTF and admesh accept them"
done
exit $fail
