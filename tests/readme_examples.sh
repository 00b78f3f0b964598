#!/usr/bin/env bash
# Runs every lobra command that the README, CONTRIBUTING.md and the pages of
# docs/ show, exactly as written, in a scratch folder that holds the examples
# as the reader of the source tree has them.
# Usage: readme_examples.sh SOURCE_DIR BIN_DIR EXAMPLES_DIR
set -uo pipefail
source_dir=$1
bin=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/examples" "$work/docs/images" "$work/build"
cp "$examples"/* "$work/examples/"
cp "$examples"/*.ini "$work/"
ln -s "$bin" "$work/build/bin"
export PATH="$bin:$PATH"
pages=("$source_dir/README.md" "$source_dir/CONTRIBUTING.md" "$source_dir"/docs/*.md)
for page in "${pages[@]}"; do
  [ -f "$page" ] || { echo "missing: $page"; exit 1; }
done
cd "$work"

# Inline code and code-block lines that run lobra; NAME stands for an example.
failed=0
total=0
for page in "${pages[@]}"; do
  # An inline span is a command when it starts with lobra or pipes into it;
  # spans are paired per line, so the prose between two spans is never one.
  mapfile -t commands < <(perl -ne 'my @s = split /`/; for (my $i = 1; $i < @s; $i += 2) {
                              print "$s[$i]\n" if $s[$i] =~ /^(build\/bin\/)?lobra |\| lobra / }' "$page" |
                            sed 's/NAME/ring/g';
                          awk '/^```sh/ { in_block = 1; next } /^```/ { in_block = 0 } in_block' "$page" |
                            grep -E '^ *(build/bin/)?lobra ' | sed 's/^ *//; s/ *# .*$//')
  for command in "${commands[@]}"; do
    total=$((total + 1))
    if ! out=$(bash -c "$command" 2>&1); then
      echo "FAILED (${page#"$source_dir"/}): $command"
      echo "$out" | sed 's/^/    /'
      failed=1
    else
      echo "ran (${page#"$source_dir"/}): $command"
    fi
  done
done
# The examples of lobra --help, each joined from the lines it is wrapped on.
mapfile -t commands < <(lobra --help | awk '/^Examples:/ { in_examples = 1; next }
                                             in_examples && /^$/ { exit }
                                             in_examples && /^  lobra / { if (command != "") print command; sub(/^ +/, ""); command = $0; next }
                                             in_examples && /^    [^ ]/ { sub(/^ +/, ""); command = command " " $0 }
                                             END { if (command != "") print command }')
[ "${#commands[@]}" -ge 3 ] || { echo "only ${#commands[@]} examples found in lobra --help"; exit 1; }
for command in "${commands[@]}"; do
  total=$((total + 1))
  if ! out=$(bash -c "$command" 2>&1); then
    echo "FAILED (lobra --help): $command"
    echo "$out" | sed 's/^/    /'
    failed=1
  else
    echo "ran (lobra --help): $command"
  fi
done
[ "$total" -ge 5 ] || { echo "only $total commands found in ${pages[*]}"; exit 1; }
exit $failed
