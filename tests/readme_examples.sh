#!/usr/bin/env bash
# Runs every lobra command that the README shows, exactly as written, in a
# scratch folder that holds the examples as the README's reader has them.
# Usage: readme_examples.sh README.md BIN_DIR EXAMPLES_DIR
set -uo pipefail
readme=$1
bin=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/examples" "$work/docs/images" "$work/build"
cp "$examples"/*.ini "$work/examples/"
cp "$examples"/*.ini "$work/"
# The parameter sets the README's batch examples name: the checkout's own,
# as a reader who types them there has them.
cp "$examples/../sets.json" "$work/sets.json"
ln -s "$bin" "$work/build/bin"
export PATH="$bin:$PATH"
cd "$work"

# Inline code and code-block lines that run lobra; NAME stands for an example.
mapfile -t commands < <(grep -o -E '`[^`]*lobra [^`]*`' "$readme" | tr -d '`' | sed 's/NAME/ring/g';
                        awk '/^```sh/ { in_block = 1; next } /^```/ { in_block = 0 } in_block' "$readme" |
                          grep -E '^ *(build/bin/)?lobra ' | sed 's/^ *//; s/ *# .*$//')
failed=0
for command in "${commands[@]}"; do
  if ! out=$(bash -c "$command" 2>&1); then
    echo "FAILED: $command"
    echo "$out" | sed 's/^/    /'
    failed=1
  else
    echo "ran:    $command"
  fi
done
[ ${#commands[@]} -ge 5 ] || { echo "only ${#commands[@]} commands found in $readme"; exit 1; }
exit $failed
