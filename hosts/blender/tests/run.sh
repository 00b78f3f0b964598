#!/usr/bin/env bash
# Runs the add-on's tests in Debian's Blender, headless, with a user folder of
# their own so that nothing of the machine's Blender set-up is touched.
# Usage: run.sh lobra_blender-*.zip   (LOBRA_CLI names the lobra to compare with)
set -euo pipefail
zip=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v blender >/dev/null; then
  echo "blender is not installed (apt-get install blender)" >&2
  exit 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" BLENDER_USER_CONFIG="$home/config" BLENDER_USER_SCRIPTS="$home/scripts"
export LOBRA_WORK="$home/work"
mkdir -p "$LOBRA_WORK"
# Blender's own status, not a filter's: the log is read once Blender is done.
status=0
blender -b --factory-startup --python-exit-code 1 --python "$here/test_addon.py" -- "$zip" >"$home/log" 2>&1 ||
  status=$?
grep -v -E '^(Blender |Read prefs|Color management|Warning: Found no|AL lib|$)' "$home/log" || true
exit "$status"
