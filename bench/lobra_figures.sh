#!/usr/bin/env bash
# Figures for the lobra command, printed beside what they are compared with:
#   - start-up: one mesh from a settings file, lobra beside OpenSCAD making the
#     same solid (rotate_extrude of the profile), and an empty C++ program;
#   - the preview: time and peak memory at 800x600 and 4096x4096, and the
#     memory per output pixel beyond the picture itself.
# Usage: bench/lobra_figures.sh BUILD_BIN_DIR   (needs hyperfine; OpenSCAD optional)
set -euo pipefail
bin=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

printf '#include <iostream>\nint main() { std::cout << ""; return 0; }\n' >"$work/empty.cpp"
c++ -O2 -o "$work/empty" "$work/empty.cpp"
# The default solid as OpenSCAD would make it: the profile turned around z.
cat >"$work/solid.scad" <<'SCAD'
rotate_extrude($fn = 32) polygon([[0, -0.9921875], [0.8425197, -0.9921875], [1, -0.9921875], [1, 1], [0.8425197, 1], [0, 1]]);
SCAD

commands=("$bin/lobra -q $examples/solid.ini -o $work/solid.stl" "$work/empty")
names=("lobra solid.ini -> STL" "C++ program doing nothing")
if command -v openscad >/dev/null; then
  commands+=("openscad -q -o $work/scad.stl $work/solid.scad")
  names+=("OpenSCAD, the same solid -> STL")
fi
hyperfine -N --warmup 5 --runs 40 --export-json "$work/startup.json" "${commands[@]}" >/dev/null 2>&1
mean() { python3 -c "import json,sys; r=json.load(open('$work/startup.json'))['results']; print('%.1f' % (r[$1]['mean']*1000))"; }
echo "== start-up (mean of 40 runs, ms)"
for n in "${!names[@]}"; do printf '%-36s %8s ms\n' "${names[$n]}" "$(mean "$n")"; done
if [ ${#names[@]} = 3 ]; then
  python3 -c "import json; r=json.load(open('$work/startup.json'))['results']; print('%-36s %8.1f x (aim >= 10)' % ('OpenSCAD / lobra', r[2]['mean']/r[0]['mean']))"
fi

echo "== preview (ring.ini)"
hyperfine -N --warmup 3 --runs 30 --export-json "$work/png.json" \
  "$bin/lobra -q $examples/ring.ini -o $work/p.png" >/dev/null 2>&1
python3 -c "import json; r=json.load(open('$work/png.json'))['results']; print('%-36s %8.1f ms (aim <= 30)' % ('800x600 time', r[0]['mean']*1000))"
for size in 800x600 4096x4096; do
  w=${size%x*}
  h=${size#*x}
  start=$(date +%s.%N)
  rss=$( { /usr/bin/time -f %M "$bin/lobra" -q "$examples/ring.ini" --size "$size" -o "$work/p.png"; } 2>&1)
  end=$(date +%s.%N)
  python3 -c "
w, h, rss_kib, secs = $w, $h, $rss, $end - $start
pixels = w * h
beyond = rss_kib * 1024 - 3 * pixels
print('%-36s %8.2f s' % ('$size time', secs))
print('%-36s %8.1f MiB (aim at 800x600 <= 24)' % ('$size peak memory, whole process', rss_kib / 1024))
print('%-36s %8.1f bytes (aim <= 16)' % ('$size memory per pixel beyond image', beyond / pixels))"
done
