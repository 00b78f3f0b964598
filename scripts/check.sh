#!/usr/bin/env bash
# Builds everything and runs every test suite. Installs what it needs from
# Debian's packages when run as root on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
BUILD=${BUILD:-build}
skipped=()

need_packages=()
command -v cmake >/dev/null || need_packages+=(cmake)
command -v g++ >/dev/null || need_packages+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need_packages+=(libgtest-dev)
command -v localedef >/dev/null || need_packages+=(locales)
if [ ${#need_packages[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "== installing ${need_packages[*]}"
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need_packages[@]}"
  else
    echo "missing packages: ${need_packages[*]} (run as root or install them)" >&2
    exit 1
  fi
fi

echo "== native build and tests"
cmake -S . -B "$BUILD" -DLOBRA_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure

if [ ${#skipped[@]} -gt 0 ]; then
  echo "== skipped: ${skipped[*]}"
fi
