#!/usr/bin/env bash
# Installs a build into a scratch root, as `cmake --install` lays it out for
# its prefix (on Debian with the prefix /usr: the module in
# lib/<multiarch>/lobra), then checks that the installed lobra finds its
# module there and that a program of the user's own builds against
# find_package(Lobra).
# Usage: check_install.sh BUILD_DIR CONSUMER_SOURCE EXAMPLES_DIR
set -euo pipefail
build=$1
consumer=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root="$work/root$prefix"
module=$(find "$root" -name Lobra.vqp)
echo "installed module: ${module#$work/root}"

# The installed lobra, with no --module: it must find the installed module.
"$root/bin/lobra" "$examples/ring.ini" -o "$work/ring.stl" 2>"$work/summary"
grep -q "^module Lobra,5 (${module})" "$work/summary" || {
  echo "the installed lobra did not use the installed module:" >&2
  cat "$work/summary" >&2
  exit 1
}
test -s "$work/ring.stl"

# A program of the user's own, from the installed headers and CMake package.
cmake -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
said=$("$work/consumer/lobra_consumer" "$module")
echo "consumer: $said"
[ "$said" = "Lobra,5: 1112 triangles from C++, 1112 from C, module grid 33 x 33" ]

# A program in C alone, built with what pkg-config says of the installed
# library and nothing else, runs against it.
pc=$(find "$root" -name lobra.pc)
[ -n "$pc" ] || {
  echo "the install holds no lobra.pc for pkg-config" >&2
  exit 1
}
# Installed under a scratch root: its prefix is said to pkg-config, as for any
# package unpacked somewhere else than its prefix.
ask() {
  PKG_CONFIG_PATH="$(dirname "$pc")" PKG_CONFIG_LIBDIR=/nonexistent pkg-config --define-variable=prefix="$root" "$@" lobra
}
grep -qx "prefix=$prefix" "$pc" || {
  echo "lobra.pc does not name the prefix $prefix:" >&2
  cat "$pc" >&2
  exit 1
}
read -r -a flags <<<"$(ask --cflags --libs)"
version=$(ask --modversion)
"${CC:-cc}" -std=c99 -Wall -Werror -o "$work/c_consumer" "$consumer/../c_consumer/main.c" "${flags[@]}"
library=$(dirname "$(find "$root" -name liblobra.so -print -quit)")
said=$(LD_LIBRARY_PATH="$library" "$work/c_consumer")
echo "pkg-config lobra $version: ${flags[*]}: $said"
[ "$said" = "1112 triangles from C" ]

# An install to another prefix than the configured one (cmake --install
# --prefix) names that prefix, so that pkg-config needs nothing more.
cmake --install "$build" --prefix "$work/elsewhere" >/dev/null
pc=$(find "$work/elsewhere" -name lobra.pc)
grep -qx "prefix=$work/elsewhere" "$pc" || {
  echo "lobra.pc installed with --prefix $work/elsewhere does not name it:" >&2
  cat "$pc" >&2
  exit 1
}
read -r -a flags <<<"$(PKG_CONFIG_PATH="$(dirname "$pc")" PKG_CONFIG_LIBDIR=/nonexistent pkg-config --cflags --libs lobra)"
"${CC:-cc}" -std=c99 -Wall -Werror -o "$work/c_consumer_elsewhere" "$consumer/../c_consumer/main.c" "${flags[@]}"
library=$(dirname "$(find "$work/elsewhere" -name liblobra.so -print -quit)")
said=$(LD_LIBRARY_PATH="$library" "$work/c_consumer_elsewhere")
[ "$said" = "1112 triangles from C" ]

# A plain install holds nothing that only the Debian packages want (lintian's
# overrides come with the package alone), and the CMake package names the
# licence's terms where this install put them.
if [ -e "$root/share/lintian" ]; then
  echo "a plain install put lintian's overrides into $prefix/share/lintian" >&2
  exit 1
fi
config=$(find "$root" -name LobraConfig.cmake)
terms=$(sed -n '/its terms are in the file/{n;s/^# *//p}' "$config")
[ -n "$terms" ] && [ -f "$root/$terms" ] || {
  echo "LobraConfig.cmake names the licence's terms in '$terms', which this install does not hold" >&2
  exit 1
}

# A C++ program below C++20 is told so by the header it includes first.
printf '#include <lobra/lobra.h>\nint main() {}\n' >"$work/old.cpp"
if "${CXX:-c++}" -std=c++17 -fsyntax-only -I"$root/include" "$work/old.cpp" 2>"$work/old.log"; then
  echo "lobra/lobra.h compiled as C++17" >&2
  exit 1
fi
grep -q 'lobra needs C++20' "$work/old.log" || {
  echo "C++17 is not told that lobra needs C++20:" >&2
  head -n 5 "$work/old.log" >&2
  exit 1
}
