#!/usr/bin/env bash
# Fails when a script that runs under pipefail pipes into a reader that may
# stop before its writer is done (grep -q, grep -m, head, sed's q): on a busy
# machine the writer then dies of SIGPIPE and pipefail turns a pass into a
# failure. Search a command's output whole instead: grep -q X <<<"$(cmd)".
set -euo pipefail
cd "$(dirname "$0")/.."
found=0
while IFS= read -r -d '' file; do
  # This script holds the pattern itself.
  [ "$file" = scripts/lint_pipes.sh ] && continue
  grep -q -E 'set -[a-z]*o pipefail|-o pipefail' "$file" || continue
  if grep -n -H -E '\|[[:space:]]*(grep[[:space:]]+(-[a-zA-Z]*[qm]|--quiet|--max-count)|head\b|sed[[:space:]]+[^|]*[0-9]q\b)' "$file"; then
    found=1
  fi
done < <(git ls-files -z '*.sh' 'scripts/*' '.ci/*')
if [ $found != 0 ]; then
  echo "these pipes end in a reader that may stop early under pipefail (see above)" >&2
  exit 1
fi
