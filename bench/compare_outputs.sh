#!/usr/bin/env bash
# Runs two builds of lobra over the examples and a table of settings and
# compares every file they write, and every text they print for a user
# (--describe, --help, the manual page, the completion words), byte for byte.
# For changes that must not alter a single output byte:
#
#   bash bench/compare_outputs.sh OLD/build/bin NEW/build/bin [WORK_DIR]
#
# Each folder holds lobra and its Lobra.vqp. Prints one line per difference
# and a closing count; exits 1 when anything differs.
set -euo pipefail

old_bin=$(cd "$1" && pwd)
new_bin=$(cd "$2" && pwd)
work=${3:-$(mktemp -d)}
examples=$(cd "$(dirname "$0")/../examples" && pwd)
mkdir -p "$work/old" "$work/new"

compared=0
differing=0

# run NAME ARGS...: lobra ARGS in both builds, outputs named NAME.* in each
# side's folder; standard output kept as NAME.stdout.
run() {
  local name=$1
  shift
  local side bin
  for side in old new; do
    [[ $side == old ]] && bin=$old_bin || bin=$new_bin
    (cd "$work/$side" && "$bin/lobra" "$@" >"$name.stdout" 2>"$name.stderr") || echo "$?" >"$work/$side/$name.status"
  done
}

# Every mesh, grid and picture format from one settings run.
all_formats() {
  local name=$1
  shift
  run "$name" "$@" -q -o "$name.stl" -o "$name.obj" -o "$name.ply" -o "$name.3mf" -o "$name.glb" \
    -o "$name.csv" -o "$name.json" -o "$name.png" --size 16x16
  run "$name-ascii" "$@" -q --ascii -o "$name-ascii.stl" -o "$name-ascii.ply"
}

for example in solid ring shell wire; do
  all_formats "$example" "$examples/$example.ini"
  run "$example-800" "$examples/$example.ini" -q -o "$example-800.png"
  run "$example-1500" "$examples/$example.ini" -q --size 1500x1200 -o "$example-1500.png"
  run "$example-h40" "$examples/$example.ini" -q --height 40 -o "$example-h40.stl" -o "$example-h40.obj" \
    -o "$example-h40.3mf" -o "$example-h40.glb" -o "$example-h40.ply"
  run "$example-summary" "$examples/$example.ini"
done

for type in 0 1 2 3; do
  for aspect in 0 1 2; do
    all_formats "t$type-a$aspect" --set Type=$type --set "Aspect rate=$aspect" --set Count=3
  done
  for depth in 0 -1 126.9999 127 200; do
    all_formats "t$type-d$depth" --set Type=$type --set Depth=$depth --set Count=3
  done
  for count in 0 2 17; do
    all_formats "t$type-c$count" --set Type=$type --set Count=$count
  done
  for crystal in 0 1; do
    all_formats "t$type-x$crystal" --set Type=$type --set Crystallized=$crystal --set Count=4
  done
done

run sheet "$examples/ring.ini" -q --vary Count=1..4 --vary Type=0,1,2,3 -o 'sheet-{Count}-{Type}.stl' \
  --sheet sheet.png
run sheet-each "$examples/ring.ini" -q --vary Depth=10..60:10 --sheet sheet-each.png --sheet-scale each \
  --tile 96x80 --columns 4
run describe --describe
run help --help
run version --version
run name --name
run manual --manual manual.1
for words in options formats keys; do
  run "complete-$words" --complete "$words"
done
run bad-size "$examples/ring.ini" --size 8x8 -o bad.png
run bad-set --set Nonsense=1 -o nonsense.stl

# Summaries name the module by its path: compare them with each build's folder
# taken out.
sed -i "s|$old_bin|BIN|g" "$work"/old/*.stderr
sed -i "s|$new_bin|BIN|g" "$work"/new/*.stderr

while IFS= read -r -d '' file; do
  relative=${file#"$work/old/"}
  compared=$((compared + 1))
  if [[ ! -e $work/new/$relative ]]; then
    echo "missing in the new build: $relative"
    differing=$((differing + 1))
  elif ! cmp -s "$file" "$work/new/$relative"; then
    echo "differs: $relative"
    differing=$((differing + 1))
  fi
done < <(find "$work/old" -type f -print0 | sort -z)
while IFS= read -r -d '' file; do
  relative=${file#"$work/new/"}
  if [[ ! -e $work/old/$relative ]]; then
    echo "only in the new build: $relative"
    differing=$((differing + 1))
  fi
done < <(find "$work/new" -type f -print0 | sort -z)

echo "$compared files compared, $differing differ ($work)"
[[ $differing == 0 ]]
