#!/usr/bin/env bash
# Fails when a script that runs under pipefail pipes into a reader that may
# stop before its writer is done: grep with -q, -m or -l (after any other
# options), head, sed's q, awk's exit, read, or a while loop that breaks
# out. On a busy machine the writer then dies of SIGPIPE and pipefail turns a
# pass into a failure. Search a command's output whole instead:
# grep -q X <<<"$(cmd)".
#
# Every tracked text file that turns pipefail on is looked at (set -o
# pipefail, set -Eeuo pipefail, bash -o pipefail -c "..." in CMake or
# Python), whatever its name; a pipe continued on the next line counts as
# one line. Usage: lint_pipes.sh [REPOSITORY] (default: this one).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Where pipefail is turned on: "-o pipefail" after any other options.
turns_on='-[a-zA-Z]*o[[:space:]]+pipefail'
# A reader in a group or a subshell, | { head -1; } or | (read -r x), is one too.
pipe='(^|[^|])\|&?[[:space:]]*([{(][[:space:]]*)*([A-Za-z_][A-Za-z0-9_]*=[^[:space:]]*[[:space:]]+)*'
early_readers=(
  "${pipe}[efz]?grep([[:space:]]+[^|;&]*)?[[:space:]](-[a-zA-Z]*[qml]|--quiet|--silent|--max-count|--files-with-matches)"
  "${pipe}head\\b"
  "${pipe}sed[[:space:]][^|]*[0-9\$/;{}'\"[:space:]][qQ]([[:space:]]*[0-9]+)?[[:space:]]*([;}'\"]|\$)"
  "${pipe}[gm]?awk\\b[^|]*\\bexit\\b"
  "${pipe}read\\b"
  "${pipe}while\\b.*\\b(break|exit|return)\\b"
)
pattern=$(IFS='|'; printf '%s' "${early_readers[*]}")

# A file's lines as the shell reads its pipes: a line ending in |, |&, &&
# or \ joined with the next, and a while loop fed by a pipe joined up to its
# done; comment lines left out. Each printed as FILE:LINE: TEXT.
logical_lines() {
  awk -v file="$1" '
    function words(text, word,   parts, n, k, count) {
      n = split(text, parts, /[^A-Za-z0-9_]+/)
      count = 0
      for (k = 1; k <= n; k++) if (parts[k] == word) count++
      return count
    }
    /^[[:space:]]*#/ { next }
    {
      if (joined == "") start = NR
      joined = joined " " $0
      if (loop == 0 && joined ~ /(^|[^|])\|&?[[:space:]]*while[[:space:]]/) loop = 1
      if (loop) {
        depth = words(joined, "do") - words(joined, "done")
        if (depth > 0 || words(joined, "do") == 0) next
      }
      if ($0 ~ /(\||\|&|&&|\\)[[:space:]]*$/) next
      print file ":" start ":" joined
      joined = ""
      loop = 0
    }
    END { if (joined != "") print file ":" start ":" joined }
  ' "$1"
}

found=0
while IFS= read -r -d '' file; do
  case $file in
    # This script and its test hold the patterns themselves; prose is not run.
    scripts/lint_pipes.sh | tests/lint_pipes_test.sh | *.md) continue ;;
  esac
  [ -f "$file" ] || continue
  grep -I -q -E -- "$turns_on" "$file" || continue
  if grep -E -- "$pattern" <<<"$(logical_lines "$file")"; then
    found=1
  fi
done < <(git ls-files -z)
if [ $found != 0 ]; then
  echo "these pipes end in a reader that may stop early under pipefail (see above)" >&2
  exit 1
fi
