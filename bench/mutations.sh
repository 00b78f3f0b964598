#!/usr/bin/env bash
# Puts the faults of bench/mutations.txt into a scratch copy of the tree one
# at a time, builds, runs the tests, and reports which faults the tests
# catch. A developer's tool, run by hand (it takes about an hour on two
# cores), not part of the test command:
#
#   bash bench/mutations.sh [WORK_DIR] [CTEST_ARGS...]
#
# The copy is of the committed tree (HEAD). The build has no Python package
# (its tests run the same library through another door, and take long); the
# test that builds a second copy of the tree (subproject_consumer) is left
# out, since no fault here touches what it checks. The walls run: they build
# small probes in the same tree, and a fault may open one. The tests that ask
# outside tools (admesh, lib3mf, the glTF validator) are left out, so that
# the table says what the project's own tests catch; LOBRA_MUTANTS_OUTSIDE=1
# lets them judge too.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/lobra-mutants}
shift || true
extra_ctest=("$@")
python=/usr/bin/python3
left_out='subproject_consumer'
[ "${LOBRA_MUTANTS_OUTSIDE:-0}" = 1 ] ||
  left_out+='|AdmeshAcceptsEveryMesh|ThreeMfPackagesReadEverywhere|GltfValidatorAcceptsEveryShape'

rm -rf "$work"
mkdir -p "$work/src"
git -C "$here" archive HEAD | tar -x -C "$work/src"
cmake -S "$work/src" -B "$work/build" -DLOBRA_BUILD_PYTHON=OFF -DLOBRA_WERROR=ON >"$work/configure.log"
cmake --build "$work/build" -j2 >"$work/build.log"

# The faults, as records separated by NUL: what, file, line, replacement.
"$python" - "$here/bench/mutations.txt" >"$work/faults" <<'PY'
import sys
blocks = []
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
n = 0
while n < len(lines):
    if lines[n].startswith("@ "):
        blocks.append(lines[n][2:] + "\0" + lines[n + 1] + "\0" + lines[n + 2] + "\0" + lines[n + 3] + "\0")
        n += 4
    else:
        n += 1
sys.stdout.write("".join(blocks))
PY

# apply FILE FROM TO: the one line FROM in FILE becomes TO; fails when FROM
# is not there exactly once.
apply() {
  "$python" - "$1" "$2" "$3" <<'PY'
import sys
path, old, new = sys.argv[1:4]
lines = open(path, encoding="utf-8").read().split("\n")
hits = [n for n, line in enumerate(lines) if line == old]
if len(hits) != 1:
    sys.exit(f"{path}: the line is there {len(hits)} times, not once")
lines[hits[0]] = new
open(path, "w", encoding="utf-8").write("\n".join(lines))
PY
}

results=()
caught=0
total=0
# The faults come on descriptor 3: what runs inside the loop may read its
# standard input.
while IFS= read -r -u 3 -d '' what && IFS= read -r -u 3 -d '' file && IFS= read -r -u 3 -d '' from &&
  IFS= read -r -u 3 -d '' to; do
  total=$((total + 1))
  echo "== $what ($file)" >&2
  cp "$work/src/$file" "$work/original"
  if ! apply "$work/src/$file" "$from" "$to" 2>"$work/apply.log" </dev/null; then
    results+=("$what|not applied: $(<"$work/apply.log")")
  elif ! cmake --build "$work/build" -j2 >"$work/mutant-build.log" 2>&1 </dev/null; then
    results+=("$what|does not build (not a test's catch)")
  else
    log="$work/mutant-tests.log"
    if (cd "$work/build" && ctest -j2 --timeout 300 -E "$left_out" "${extra_ctest[@]}" >"$log" 2>&1 </dev/null); then
      results+=("$what|MISSED")
    else
      caught=$((caught + 1))
      # The list after "The following tests FAILED:", without tests that
      # did not run; each name once, the first four of them.
      failed=$(sed -n '/tests FAILED:/,$ { /(Skipped)\|(Not Run)\|(Disabled)/d; s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p; }' "$log" |
        awk '!seen[$0]++' | awk 'NR <= 4 { printf "%s ", $0 } END { if (NR > 4) printf "and %d more", NR - 4 }')
      results+=("$what|caught by ${failed:-the test run}")
    fi
  fi
  cp "$work/original" "$work/src/$file"
done 3<"$work/faults"
cmake --build "$work/build" -j2 >/dev/null

printf '\n| fault | result |\n|---|---|\n'
for row in "${results[@]}"; do
  printf '| %s | %s |\n' "${row%%|*}" "${row#*|}"
done
printf '\n%d of %d faults caught\n' "$caught" "$total"
