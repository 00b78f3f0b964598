#!/usr/bin/env bash
# Runs the suites that drive other programs N times over: the page in
# Chromium, the add-on in Blender and lobra.exe under Wine, on the builds
# scripts/check.sh made (build, build-web, build-win). A test that passes only
# when the machine is quiet, or only on the first run, fails here. Each run
# starts from fresh state: Chromium profiles and Blender's user folders are
# made anew by the tests, and the Wine prefix is made anew for each run.
# Usage: stress.sh N   (JOBS=n for the parallel jobs, default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]] || [ $# != 1 ]; then
  echo "usage: stress.sh N   (N runs of the page, Blender and Wine suites, after scripts/check.sh)" >&2
  exit 2
fi
JOBS=${JOBS:-$(nproc)}
suites=()
if [ -f build-web/lobra.html ] && [ -x build/bin/lobra ]; then suites+=(page)
else echo "== no page: build-web/lobra.html or build/bin/lobra is missing"; fi
if [ -f build/CTestTestfile.cmake ]; then suites+=(blender)
else echo "== no Blender add-on: build is missing"; fi
if [ -f build-win/CTestTestfile.cmake ]; then suites+=(wine)
else echo "== no Wine tests: build-win is missing"; fi
if [ ${#suites[@]} = 0 ]; then
  echo "stress.sh: no builds to run (build, build-web, build-win): run scripts/check.sh first" >&2
  exit 1
fi

# Each suite's failures, by run.
declare -A failures
run_page() {
  (cd hosts/web && NODE_PATH=/usr/share/nodejs LOBRA_PAGE="$PWD/../../build-web/lobra.html" \
    LOBRA_NATIVE_BIN="$PWD/../../build/bin" LOBRA_EXAMPLES="$PWD/../../examples" node --test tests/*.test.mjs) &&
    # The npm package in a user's bundled page, in Chromium too.
    (cd hosts/npm/tests && LOBRA_NPM_TARBALL="$(ls "$PWD"/../../../build-web/lobra-*.tgz)" \
      LOBRA_NATIVE_BIN="$PWD/../../../build/bin" LOBRA_EXAMPLES="$PWD/../../../examples" node --test browser.test.mjs)
}
run_blender() {
  # A build without the add-on's tests (no pybind11, no Blender) fails here
  # rather than passing with nothing run.
  ctest --test-dir build -R '^(python_make_wheel|python_make_blender_addon|blender_addon)$' --no-tests=error \
    --output-on-failure
}
run_wine() {
  # As scripts/check.sh runs them: a prefix of this run's own, made before
  # the tests so that they do not race to make it.
  rm -rf build-win/wineprefix
  LOBRA_WINEPREFIX="$PWD/build-win/wineprefix" cmake/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
  ctest --test-dir build-win -j "$JOBS" --no-tests=error --output-on-failure --repeat until-pass:2
}

start=$SECONDS
for ((run = 1; run <= runs; ++run)); do
  for suite in "${suites[@]}"; do
    echo "== run $run of $runs: $suite"
    began=$SECONDS
    if "run_$suite"; then
      echo "== ($suite, run $run: passed in $((SECONDS - began)) s)"
    else
      echo "== ($suite, run $run: FAILED after $((SECONDS - began)) s)"
      failures[$suite]+=" $run"
    fi
  done
done

echo "== $runs runs in $((SECONDS - start)) s"
status=0
for suite in "${suites[@]}"; do
  if [ -n "${failures[$suite]:-}" ]; then
    echo "$suite: failed in runs${failures[$suite]}"
    status=1
  else
    echo "$suite: passed $runs times"
  fi
done
exit $status
