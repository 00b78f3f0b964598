#!/usr/bin/env bash
# scripts/lint_pipes.sh on snippets in a repository of their own: every
# reader that may stop before its writer is done is caught, however pipefail
# is turned on and whatever the file is called; readers that take their input
# whole, and scripts without pipefail, pass.
set -euo pipefail
lint=$(cd "$(dirname "$0")/.." && pwd)/scripts/lint_pipes.sh
command -v git >/dev/null || { echo "git is not installed: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
git init -q .

caught=()
passed=()
# fixture caught|passes FILE LINE...: FILE made of the lines, each {|} in them
# a pipe character; so written, the snippets are no pipes of this script's own
# to a reader that looks for them.
fixture() {
  local verdict=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "${@//'{|}'/|}" >"$file"
  git add "$file"
  if [ "$verdict" = caught ]; then caught+=("$file"); else passed+=("$file"); fi
}

on='set -euo pipefail'
fixture caught q_first.sh "$on" 'lobra --complete keys {|} grep -qx Count'
fixture caught option_before_q.sh "$on" 'lobra --complete keys {|} grep -E -q Count'
fixture caught x_before_q.sh "$on" 'lobra --complete keys {|} grep -x -q Count'
fixture caught max_count.sh "$on" 'lobra --complete keys {|} grep --max-count=1 Count'
fixture caught files_with_matches.sh "$on" 'lobra --complete keys {|} grep -l Count'
fixture caught uppercase_e.sh 'set -Eeuo pipefail' 'lobra --complete keys {|} grep -q Count'
fixture caught separate_o.sh 'set -e -o pipefail' 'lobra --describe {|} head -c1'
fixture caught next_line.sh "$on" 'lobra --complete keys {|}' '  grep -q Count'
fixture caught backslash.sh "$on" 'lobra --complete keys \' '  {|} grep -q Count'
fixture caught sed_braces.sh "$on" "lobra --complete keys {|} sed -n '1{p;q}'"
fixture caught sed_line.sh "$on" 'lobra --complete keys {|} sed 3q'
fixture caught awk_exit.sh "$on" "lobra --complete keys {|} awk '/Count/{f=1; exit} END{exit !f}'"
fixture caught read.sh "$on" 'lobra --complete keys {|} IFS= read -r first'
fixture caught group_read.sh "$on" 'lobra --complete keys {|} { read -r first; echo "$first"; }'
fixture caught subshell_head.sh "$on" 'lobra --describe {|} (head -c1)'
fixture caught stderr_too.sh "$on" 'lobra --complete keys {|}& grep -q Count'
fixture caught while_break.sh "$on" 'lobra --complete keys {|} while read -r k; do [ "$k" = Type ] && break; done'
fixture caught while_lines.sh "$on" 'lobra --complete keys {|} while read -r k' 'do' '  [ "$k" = Type ] && break' 'done'
fixture caught .ci/runner '#!/bin/bash' 'set -o pipefail' 'lobra --help {|} grep -q Usage'
fixture caught tools/no_suffix '#!/bin/bash' "$on" 'lobra --help {|} head -n 1'
fixture caught CMakeLists.txt 'add_test(NAME t COMMAND bash -o pipefail -c "lobra --help {|} grep -q Usage")'
fixture caught t.py 'import subprocess' \
  'subprocess.run("set -o pipefail; lobra --help {|} grep -q Usage", shell=True, executable="/bin/bash")'

fixture passes whole.sh "$on" 'grep -q Count <<<"$(lobra --complete keys)"'
fixture passes counted.sh "$on" 'lobra --complete keys {|} grep -c Count' 'lobra --complete keys {|} grep -E "Count{|}Type"'
fixture passes edited.sh "$on" "lobra --complete keys {|} sed 's/quick/q/'" "lobra --complete keys {|} awk '{print \$1}'"
fixture passes group_whole.sh "$on" 'lobra --complete keys {|} { cat; echo end; }' 'lobra --describe {|} (wc -c)'
fixture passes whole_loop.sh "$on" 'lobra --complete keys {|} while read -r k; do echo "$k"; done' 'echo done'
fixture passes alternatives.sh "$on" 'lobra --help {|}{|} head -n 1 /dev/null'
fixture passes commented.sh "$on" '# lobra --help {|} grep -q Usage would fail on a busy machine'
fixture passes no_pipefail.sh 'set -eu' 'lobra --complete keys {|} grep -q Count'

failed=0
set +e
report=$(bash "$lint" "$work" 2>&1)
status=$?
set -e
if [ $status -ne 1 ]; then
  echo "the linter ended with $status, not 1"
  failed=1
fi
for file in "${caught[@]}"; do
  if ! grep -q -F "$file:" <<<"$report"; then
    echo "NOT CAUGHT: $file"
    failed=1
  fi
done
for file in "${passed[@]}"; do
  if grep -q -F "$file:" <<<"$report"; then
    echo "WRONGLY CAUGHT: $file"
    failed=1
  fi
done

# Without the faulty files the linter passes.
git rm -q --cached -- "${caught[@]}"
if ! report=$(bash "$lint" "$work" 2>&1); then
  echo "the linter failed on readers that take their input whole:"
  echo "$report"
  failed=1
fi
[ $failed = 0 ] && echo "caught ${#caught[@]} faulty pipes, passed ${#passed[@]} sound ones"
exit $failed
