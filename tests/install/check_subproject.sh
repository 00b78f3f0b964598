#!/usr/bin/env bash
# Takes this source tree into a program of the user's own as a subproject
# (FetchContent from the local folder) and checks what a CMake user expects:
# no C++ standard needed in the user's project, no build type forced, no
# tests, benchmarks, fuzzers, Python or lobra command built, no global output
# folders, nothing installed; and the program compiles <lobra/lobra.h> and
# generates a shape.
# Usage: check_subproject.sh SOURCE_DIR CONSUMER_SOURCE
set -euo pipefail
source_dir=$1
consumer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$consumer" -B "$work/build" -DLOBRA_SOURCE_DIR="$source_dir" >"$work/configure.log"
cache=$(<"$work/build/CMakeCache.txt")
if grep -q '^CMAKE_BUILD_TYPE:STRING=.' <<<"$cache"; then
  echo "the subproject forced a build type: $(grep '^CMAKE_BUILD_TYPE:' <<<"$cache")" >&2
  exit 1
fi
targets=$(cmake --build "$work/build" --target help)
for target in lobra lobra_unit_tests lobra_cli_tests lobra_bench lobra_python fuzz_exec lobra_wall_mesh_up_to_picture; do
  if grep -qx "\.\.\. $target" <<<"$targets"; then
    echo "the subproject made the target $target, which nobody asked for" >&2
    exit 1
  fi
done
cmake --build "$work/build" -j2 >"$work/build.log"

# The user's program where the user's project puts it, and it runs.
test -x "$work/build/lobra_consumer"
module=$(find "$work/build" -name Lobra.vqp)
said=$("$work/build/lobra_consumer" "$module")
echo "consumer: $said"
[ "$said" = "Lobra,5: 1112 triangles from C++, 1112 from C, module grid 33 x 33" ]

# Nothing of Lobra's is installed with the user's project.
cmake --install "$work/build" --prefix "$work/root" >"$work/install.log"
if [ -n "$(find "$work/root" -type f 2>/dev/null)" ]; then
  echo "the subproject installed files:" >&2
  find "$work/root" -type f >&2
  exit 1
fi
