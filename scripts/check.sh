#!/usr/bin/env bash
# Builds everything and runs every test suite: the native build, then the
# Windows build under Wine. Installs what it needs from Debian's packages when
# run as root; says what it skipped when it cannot.
# Usage: check.sh [--quick]   (--quick: the native build and its tests only)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "$#:${1:-}" in
  1:--quick) quick=1 ;;
  0:) ;;
  *) echo "usage: check.sh [--quick]   (--quick: the native build and its tests only)" >&2; exit 2 ;;
esac
JOBS=${JOBS:-$(nproc)}
skipped=()

# Each stage says how long it took when it ends, and all of them are listed
# at the end, also when one fails.
stage_name=''
stage_start=0
stage_times=()
end_stage() {
  [ -n "$stage_name" ] || return 0
  local took=$((SECONDS - stage_start))
  echo "== ($stage_name: $took s)"
  stage_times+=("$(printf '%5d s  %s' "$took" "$stage_name")")
  stage_name=''
}
stage() {
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  echo "== $1"
}
report_times() {
  end_stage
  [ ${#stage_times[@]} -gt 0 ] || return 0
  echo "== stage times"
  printf '%s\n' "${stage_times[@]}"
  printf '%5d s  in all\n' "$SECONDS"
}
trap report_times EXIT
stage "set-up: Debian packages and the glTF validator"

# Installs the Debian packages that provide the given commands or files.
# Usage: ensure PACKAGE TEST-COMMAND...; returns non-zero when it cannot.
apt_updated=0
ensure() {
  local package=$1
  shift
  if "$@" >/dev/null 2>&1; then return 0; fi
  if [ "$(id -u)" != 0 ]; then
    echo "== $package is missing and this is not root: cannot install it" >&2
    return 1
  fi
  if [ $apt_updated = 0 ]; then
    apt-get update -q >/dev/null
    apt_updated=1
  fi
  echo "== installing $package"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $package >/dev/null
}

ensure "cmake g++ make" command -v cmake
ensure libgtest-dev test -f /usr/include/gtest/gtest.h
ensure zlib1g-dev test -f /usr/include/zlib.h
ensure libcli11-dev test -f /usr/include/CLI/CLI.hpp
ensure libstb-dev test -f /usr/include/stb/stb_image_write.h
ensure "libtinygltf-dev nlohmann-json3-dev" test -f /usr/include/tiny_gltf.h
ensure lib3mf-dev test -f /usr/include/lib3mf/Model/COM/NMR_DLLInterfaces.h
ensure locales command -v localedef
ensure binutils command -v nm
# Completion is tried as bash runs it, with the functions bash-completion gives.
ensure bash-completion test -f /usr/share/bash-completion/bash_completion
ensure admesh command -v admesh
# 3MF packages are read back as makers' tools read them.
ensure assimp-utils command -v assimp
ensure prusa-slicer command -v prusa-slicer
ensure libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
ensure "clang libclang-rt-14-dev" command -v clang++
# CGAL judges the exact mesh check in the tests (never linked by the product).
ensure libcgal-dev test -f /usr/include/CGAL/version.h || skipped+=("the check beside CGAL (libcgal-dev not available)")
# The Python package and the Blender add-on: Debian's Python 3.11 (the one
# Blender runs), pybind11, numpy, pytest, pip, setuptools and build for the
# sdist and the wheel, mypy for the stubs.
python_packages="python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-pip \
  python3-setuptools python3-wheel python3-venv python3-mypy python3-build"
ensure "$python_packages" dpkg -s $python_packages
ensure blender command -v blender

# The Khronos glTF validator, pinned by the lockfile.
if command -v npm >/dev/null; then
  (cd tests/gltf && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
else
  skipped+=("glTF validation (npm not available)")
fi

ensure clang-format command -v clang-format

stage "scripts: no reader that stops early under pipefail"
bash scripts/lint_pipes.sh

stage "formatting (clang-format, the project's .clang-format)"
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 -P "$JOBS" -n 16 clang-format --dry-run --Werror

stage "native build and tests"
cmake -S . -B build -DLOBRA_WERROR=ON -DLOBRA_BUILD_BENCH=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build -j "$JOBS"
# Among the tests: the wheel (build/dist/lobra-*.whl) and the Blender add-on
# (build/dist/lobra_blender-*.zip) are made, installed and used as users do.
ctest --test-dir build -j "$JOBS" --output-on-failure
if [ $quick = 1 ]; then
  end_stage
  echo "== the native checks passed (--quick: the sanitizers, fuzzing, the page, the packages and Windows were not run)"
  exit 0
fi

stage "AddressSanitizer and UndefinedBehaviorSanitizer: every test"
cmake -S . -B build-asan -DLOBRA_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOBRA_WERROR=ON >/dev/null
cmake --build build-asan -j "$JOBS"
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp" ctest --test-dir build-asan -j "$JOBS" --output-on-failure

stage "ThreadSanitizer: exec calls on many threads, pictures drawn by many threads"
cmake -S . -B build-tsan -DLOBRA_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOBRA_WERROR=ON \
  -DLOBRA_BUILD_CLI=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target lobra_concurrency_tests lobra_library_tests
ctest --test-dir build-tsan -j "$JOBS" -R 'ConcurrentExec|Pictures\.|Shapes\.OneShapeServesManyThreads' --output-on-failure

stage "fuzzing, ${FUZZ_SECONDS:=60} seconds a target"
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLOBRA_BUILD_FUZZ=ON -DLOBRA_BUILD_TESTS=OFF \
    -DLOBRA_BUILD_CLI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j "$JOBS"
  # The targets run side by side, each on a core of its own while there are
  # cores for them: each runs for its seconds of the clock, however many
  # inputs it gets through in them.
  fuzz_work=$(mktemp -d)
  fuzz_targets=(settings_reader value_parsers exec)
  fuzz_at_once=$((JOBS < 1 ? 1 : JOBS))
  fuzz_pids=()
  for target in "${fuzz_targets[@]}"; do
    while [ "$(jobs -pr | wc -l)" -ge "$fuzz_at_once" ]; do wait -n || true; done
    # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
    mkdir "$fuzz_work/$target"
    (status=0
     build-fuzz/bin/fuzz_$target -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "$fuzz_work/$target" \
       fuzz/corpus/$target >"$fuzz_work/$target.log" 2>&1 || status=$?
     echo "$status" >"$fuzz_work/$target.status") &
    fuzz_pids+=($!)
  done
  wait "${fuzz_pids[@]}" || true
  fuzz_failed=0
  for target in "${fuzz_targets[@]}"; do
    status=$(cat "$fuzz_work/$target.status")
    echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$fuzz_work/$target.log" | awk '{print $2}') runs"
    if [ "$status" != 0 ]; then
      head -60 < <(grep -E -A30 'ERROR|SUMMARY|deadly signal' "$fuzz_work/$target.log") >&2
      echo "fuzz_$target found a failure (exit $status)" >&2
      fuzz_failed=1
    fi
  done
  rm -rf "$fuzz_work"
  [ $fuzz_failed = 0 ] || exit 1
else
  skipped+=("fuzzing (clang not available)")
fi

stage "the customizer page: WebAssembly build, under Node and in Chromium"
page_built=0
if ensure emscripten command -v emcc && ensure chromium command -v chromium; then
  # Debian's emcc runs its tools with the Node that is on the machine.
  export NODE_PATH=/usr/share/nodejs
  (cd hosts/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  (cd hosts/npm && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  emcmake cmake -S . -B build-web -DLOBRA_WERROR=ON >/dev/null
  cmake --build build-web -j "$JOBS"
  page_built=1
  node hosts/web/tests/agreement.mjs "$PWD/build-web/lobra_node.js" "$PWD/build/bin" "$PWD/examples"
  # The test files run side by side, each in a Chromium of its own.
  (cd hosts/web && LOBRA_PAGE="$PWD/../../build-web/lobra.html" LOBRA_NATIVE_BIN="$PWD/../../build/bin" \
    LOBRA_EXAMPLES="$PWD/../../examples" node --test tests/*.test.mjs)
  # The npm package the web build packs, installed as a user installs it.
  version=$(sed -n 's/^project(Lobra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  (cd hosts/npm/tests && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  (cd hosts/npm/tests && LOBRA_NPM_TARBALL="$PWD/../../../build-web/lobra-$version.tgz" LOBRA_NATIVE_BIN="$PWD/../../../build/bin" \
    LOBRA_EXAMPLES="$PWD/../../../examples" node --test package.test.mjs types.test.mjs browser.test.mjs)
else
  skipped+=("the customizer page (emscripten or chromium not available)")
fi

stage "Debian packages: lintian, install, use, remove"
if [ "$(id -u)" = 0 ] && ensure "lintian dpkg-dev man-db bash-completion" command -v lintian; then
  page_option=()
  [ $page_built = 1 ] && page_option=(-DLOBRA_WEB_PAGE="$PWD/build-web/lobra.html")
  cmake -S . -B build "${page_option[@]}" >/dev/null
  cmake --build build -j "$JOBS" >/dev/null
  (cd build && rm -f ./*.deb && cpack >/dev/null)
  bash scripts/check_packages.sh build examples
else
  skipped+=("the Debian packages (needs root to install them, and lintian)")
fi

stage "Windows build and tests under Wine"
if ensure "g++-mingw-w64-x86-64 wine wine64" command -v x86_64-w64-mingw32-g++-posix && \
   ensure libz-mingw-w64-dev test -f /usr/x86_64-w64-mingw32/include/zlib.h && \
   ensure "wine wine64" command -v wine; then
  # A console window of lobra.exe's own needs a display to be drawn on.
  ensure xvfb command -v xvfb-run || true
  page_option=()
  [ $page_built = 1 ] && page_option=(-DLOBRA_WEB_PAGE="$PWD/build-web/lobra.html")
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.toolchain.cmake \
    -DLOBRA_WERROR=ON -DLOBRA_NATIVE_BUILD_DIR="$PWD/build" "${page_option[@]}" >/dev/null
  cmake --build build-win -j "$JOBS"
  # A prefix of this run's own, made by one Wine start-up before the tests so
  # that they do not race to make it; nothing an earlier run left in one is
  # used.
  rm -rf build-win/wineprefix
  LOBRA_WINEPREFIX="$PWD/build-win/wineprefix" cmake/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
  # A failing test is run once more: now and then Wine fails to start a
  # program at all. A test that fails for a real reason fails both times.
  ctest --test-dir build-win -j "$JOBS" --output-on-failure --repeat until-pass:2
  (cd build-win && cpack >/dev/null && echo "== Windows package: $(ls "$PWD"/Lobra-*-win64.zip)")
else
  skipped+=("Windows build and tests (mingw-w64 or Wine not available)")
fi

end_stage
if [ ${#skipped[@]} -gt 0 ]; then
  printf '== skipped: %s\n' "${skipped[@]}"
fi
echo "== all checks passed"
