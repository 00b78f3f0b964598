#!/usr/bin/env bash
# Figures for the lobra command, each a ratio to what it is compared with,
# measured side by side in one run (timings on a shared virtual machine
# wander; ratios of things measured together much less):
#   - start-up: one mesh from a settings file, beside an empty C program, a
#     bare C++ host that only loads the module and runs it once (the floor
#     of any run), and OpenSCAD making the same solid (when installed);
#   - the preview at 800x600 and 4096x4096, beside the STL run;
#   - a batch of 1,000 variants to STL, beside the library writing the same
#     1,000 files in one process and beside one run of the same shape; its
#     memory beside a batch of 100;
#   - a contact sheet of 64 tiles of 256x256: time beside one preview, and
#     memory per sheet pixel beyond the picture.
# Times are medians of rounds in which every command runs once in turn.
# Usage: bench/lobra_figures.sh BUILD_DIR   (OpenSCAD optional)
set -euo pipefail
build=$(cd "$1" && pwd)
bin=$build/bin
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== $(date -u +%Y-%m-%d), $(nproc) cores"

printf 'int main(void) { return 0; }\n' >"$work/empty.c"
cc -O2 -o "$work/empty" "$work/empty.c"
cat >"$work/solid.scad" <<'SCAD'
rotate_extrude($fn = 32) polygon([[0, -0.9921875], [0.8425197, -0.9921875], [1, -0.9921875], [1, 1], [0.8425197, 1], [0, 1]]);
SCAD

# Rounds of every command in turn, the median of each (bench/side_by_side.c).
runs=("$work/empty" -- "$bin/lobra_module_floor" "$bin/Lobra.vqp" "$examples/solid.ini"
      -- "$bin/lobra" -q "$examples/solid.ini" -o "$work/solid.stl"
      -- "$bin/lobra" -q "$examples/ring.ini" -o "$work/p.png"
      -- "$bin/lobra" -q "$examples/ring.ini" --size 4096x4096 -o "$work/big.png"
      -- "$bin/lobra" -q "$examples/ring.ini" -o "$work/ring.stl")
if command -v openscad >/dev/null; then runs+=(-- "$(command -v openscad)" -q -o "$work/scad.stl" "$work/solid.scad"); fi
"$bin/lobra_side_by_side" 41 "${runs[@]}" >"$work/medians"
one_run=$(sed -n 6p "$work/medians") preview=$(sed -n 4p "$work/medians")
python3 - "$work/medians" <<'PY'
import sys
r = [float(line) for line in open(sys.argv[1])]
print('%-44s %9.2f ms' % ('empty C program', r[0]))
print('%-44s %9.2f ms  %6.2f x the empty C program' % ('load the module, one exec, nothing written', r[1], r[1] / r[0]))
print('%-44s %9.2f ms  %6.2f x the empty C program (aim <= 1.5)' % ('lobra -q solid.ini -o solid.stl', r[2], r[2] / r[0]))
print('%-44s %9s     %6.2f x the bare module host (aim <= 2)' % ('', '', r[2] / r[1]))
print('%-44s %9.2f ms  %6.2f x the STL run (aim <= 3)' % ('preview 800x600', r[3], r[3] / r[2]))
print('%-44s %9.2f ms  %6.2f x the STL run (aim <= 50)' % ('preview 4096x4096', r[4], r[4] / r[2]))
print('%-44s %9.2f ms' % ('lobra -q ring.ini -o ring.stl', r[5]))
if len(r) > 6:
    print('%-44s %9.2f ms  %6.2f x lobra' % ('OpenSCAD, the same solid -> STL', r[6], r[6] / r[2]))
PY

echo "== a batch of 1,000 variants to STL"
# Five rounds of the batch and of the library writing the same files in one
# process, in turn; the median of each.
batches=() floors=()
for round in 1 2 3 4 5; do
  rm -rf "$work/v" && mkdir -p "$work/v"
  start=$(date +%s.%N)
  rss1000=$( { /usr/bin/time -f %M "$bin/lobra" -q "$examples/ring.ini" --vary Count=1..1000 -o "$work/v/{Count}.stl"; } 2>&1)
  end=$(date +%s.%N)
  batches+=("$(python3 -c "print(($end - $start) * 1000)")")
  floors+=("$("$bin/lobra_bench" --benchmark_filter=BM_LibraryThousandStlFiles 2>/dev/null |
              sed 's/\x1b\[[0-9;]*m//g' | awk '/BM_LibraryThousandStlFiles/ { print $2 }')")
done
rm -rf "$work/v" && mkdir -p "$work/v"
rss100=$( { /usr/bin/time -f %M "$bin/lobra" -q "$examples/ring.ini" --vary Count=1..100 -o "$work/v/{Count}.stl"; } 2>&1)
python3 -c "
import statistics
batch = statistics.median([$(IFS=,; echo "${batches[*]}")])
floor = statistics.median([$(IFS=,; echo "${floors[*]}")])
print('%-44s %9.0f ms' % ('lobra, one run of 1,000', batch))
print('%-44s %9.0f ms  %6.2f x (aim <= 3)' % ('the library, 1,000 files in one process', floor, batch / floor))
print('%-44s %9s     %6.1f x one run of ring.ini (aim <= 150)' % ('', '', batch / $one_run))
print('%-44s %9.1f MiB against %.1f MiB for 100 runs' % ('peak memory', $rss1000 / 1024, $rss100 / 1024))"

echo "== a contact sheet of 64 tiles of 256x256"
start=$(date +%s.%N)
rss=$( { /usr/bin/time -f %M "$bin/lobra" -q --vary Count=1..8 --vary Depth=0..70:10 --sheet "$work/s.png"; } 2>&1)
end=$(date +%s.%N)
base=$( { /usr/bin/time -f %M "$bin/lobra" -q --vary Count=1,2 --sheet "$work/t.png" --tile 16x48; } 2>&1)
python3 -c "
pixels = 2048 * 2048
print('%-44s %9.0f ms (aim <= 1000)  %6.1f x one preview 800x600 (aim <= 16)' % ('time', ($end - $start) * 1000, ($end - $start) * 1000 / $preview))
print('%-44s %9.1f bytes a pixel (aim <= 16)' % ('memory beyond the picture', (($rss - $base) * 1024 - 3 * pixels) / pixels))"
