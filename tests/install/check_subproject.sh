#!/usr/bin/env bash
# Takes this source tree into a program of the user's own as a subproject
# (FetchContent from the local folder) and checks what a CMake user expects:
# no C++ standard needed in the user's project, no build type forced, no
# tests, benchmarks, fuzzers, Python or lobra command built, no global output
# folders, nothing of its own installed; the program compiles <lobra/lobra.h>,
# generates a shape, and runs where the user's project installs it.
# A project in C alone does the same with the C interface (c_consumer/).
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

# Nothing of Lobra's is installed with the user's project, and the user's
# program runs from where that puts it: Lobra::lobra is the static library
# unless the user's project asks for shared ones.
cmake --install "$work/build" --prefix "$work/root" >"$work/install.log"
installed=$(cd "$work/root" && find . -type f -o -type l | sort)
if [ "$installed" != "./bin/lobra_consumer" ]; then
  echo "the subproject installed files of its own:" >&2
  echo "$installed" >&2
  exit 1
fi
readelf -d "$work/root/bin/lobra_consumer" >"$work/needed.txt"
if grep -q 'NEEDED.*liblobra' "$work/needed.txt"; then
  echo "the installed program needs a Lobra library that nothing installed:" >&2
  readelf -d "$work/root/bin/lobra_consumer" | grep NEEDED >&2
  exit 1
fi
said=$("$work/root/bin/lobra_consumer" "$module")
[ "$said" = "Lobra,5: 1112 triangles from C++, 1112 from C, module grid 33 x 33" ]

# A project in C alone (project(... LANGUAGES C)) takes the tree with
# add_subdirectory and links Lobra::lobra to a C program: the subproject
# brings the C++ it needs.
c_consumer=$(cd "$consumer/../c_consumer" && pwd)
cmake -S "$c_consumer" -B "$work/c-build" -DLOBRA_SOURCE_DIR="$source_dir" >"$work/configure-c.log" 2>&1 || {
  echo "a project in C alone cannot take the tree as a subproject:" >&2
  grep -A4 'Error' "$work/configure-c.log" >&2
  exit 1
}
cmake --build "$work/c-build" -j2 --target lobra_c_consumer >"$work/build-c.log"
said=$("$work/c-build/lobra_c_consumer")
[ "$said" = "1112 triangles from C" ]
echo "C consumer: $said"

# A project that asks for shared libraries (BUILD_SHARED_LIBS) gets the
# shared library.
cmake -S "$consumer" -B "$work/build" -DBUILD_SHARED_LIBS=ON >"$work/configure-shared.log"
cmake --build "$work/build" -j2 --target lobra_consumer >"$work/build-shared.log"
readelf -d "$work/build/lobra_consumer" >"$work/needed-shared.txt"
grep -q 'NEEDED.*liblobra\.so\.1' "$work/needed-shared.txt" || {
  echo "BUILD_SHARED_LIBS=ON did not link the shared library:" >&2
  readelf -d "$work/build/lobra_consumer" | grep NEEDED >&2
  exit 1
}
said=$("$work/build/lobra_consumer" "$module")
[ "$said" = "Lobra,5: 1112 triangles from C++, 1112 from C, module grid 33 x 33" ]
echo "consumer: static by default, shared when asked for"
