#!/usr/bin/env bash
# Runs the same table of settings through the Linux module and the Windows
# DLL (under Wine) and compares every point of every grid.
# Usage: agreement.sh NATIVE_BUILD_BIN WINDOWS_BUILD_BIN WINE_RUN
set -euo pipefail
native=$1
windows=$2
wine_run=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=()
for type in 0 1 2 3 9; do
  for aspect in 0 1 2; do
    for crystal in 0 1; do
      cases+=("Type=$type Aspect rate=$aspect Crystallized=$crystal Count=3 Depth=32")
    done
  done
done
cases+=(
  "Type=1 Count=2147483647"
  "Type=3 Count=-2147483648 Aspect rate=2"
  "Type=0 Count=1000003 Crystallized=0"
  "Type=2 Count=0"
  "Type=0 Depth=0 Count=7"
  "Type=1 Depth=300 Count=5 Crystallized=0"
  "Type=2 Depth=-50 Count=2 Aspect rate=1"
  "Type=3 Depth=1e300 Count=4"
)

fail=0
n=0
for settings in "${cases[@]}"; do
  n=$((n + 1))
  args=()
  # Each "Key=Value" word becomes one --set; "Aspect rate" is the one key with a blank.
  rest=${settings//Aspect rate=/Aspect_rate=}
  for kv in $rest; do args+=(--set "${kv//Aspect_rate/Aspect rate}"); done
  "$native/lobra" -q "${args[@]}" -o "$work/linux-$n.csv"
  "$wine_run" "$windows/lobra.exe" -q "${args[@]}" -o "$work/windows-$n.csv"
  if result=$("$native/lobra_grid_compare" "$work/linux-$n.csv" "$work/windows-$n.csv" 2>&1); then
    echo "agree  $settings: $result"
  else
    echo "DIFFER $settings: $result"
    fail=1
  fi
done
exit $fail
