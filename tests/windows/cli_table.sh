#!/usr/bin/env bash
# lobra.exe under Wine as a Windows user runs it, against the Linux lobra:
#   - settings named as Windows users name them (a bare name in its folder,
#     .\ and sub\ names, spaces and non-ASCII names, long paths, CRLF and
#     UTF-16 files, -p files with name templates): the STL files equal the
#     Linux build's byte for byte;
#   - outputs that must not be replaced, or cannot be written: refused with
#     the reason in words, the file left as it was;
#   - replaced files keep their attributes and permissions;
#   - device names: NUL written, the console refused for binary output,
#     other devices refused with a plain message.
# Usage: cli_table.sh NATIVE_BUILD_BIN WINDOWS_BUILD_BIN WINE_RUN EXAMPLES_DIR FILE_FACTS_EXE
set -euo pipefail
native=$1
windows=$2
wine_run=$3
examples=$4
facts_exe=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
problem() {
  echo "FAIL $1"
  fail=1
}
win() { "$wine_run" "$windows/lobra.exe" "$@"; }
facts() { "$wine_run" "$facts_exe" "$@" | tr -d '\r'; }

# The folders and files the rows use.
long=$work/$(printf 'l%.0s' {1..100})/$(printf 'o%.0s' {1..100})/$(printf 'n%.0s' {1..80})
mkdir -p "$work/ex/sub" "$work/dossier été/ünïcödé ✓" "$long"
cp "$examples/ring.ini" "$work/ex/ring.ini"
cp "$examples/shell.ini" "$work/ex/sub/shell.ini"
cp "$examples/wire.ini" "$work/dossier été/ünïcödé ✓/fil de fer.ini"
cp "$examples/solid.ini" "$long/solid.ini"
/usr/bin/python3 - "$examples/ring.ini" "$work/ex" <<'EOF'
import sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n")
folder = sys.argv[2]
crlf = text.replace("\n", "\r\n")
open(folder + "/le.ini", "wb").write(b"\xff\xfe" + crlf.encode("utf-16-le"))
open(folder + "/be.ini", "wb").write(b"\xfe\xff" + crlf.encode("utf-16-be"))
open(folder + "/crlf.ini", "wb").write(crlf.encode("utf-8"))
open(folder + "/sets.json", "w", encoding="utf-8").write(
    '{"parameterSets": {"anneau": {"Type": "1", "Count": "3"}, "coquille été": {"Type": "2", "Depth": "40"}},'
    ' "fileFormatVersion": "1"}')
EOF

# Same bytes as Linux. Each row: name | folder (below the work folder) |
# lobra.exe's arguments | the Linux lobra's arguments | the outputs to
# compare (relative to the folder, separated by ';'). Arguments are split as
# the shell splits.
same_rows=(
  "bare name in its folder|ex|ring.ini -o a.stl|ring.ini -o a.stl|a.stl"
  "dot-backslash name|ex|.\\\\ring.ini -o b.stl|./ring.ini -o b.stl|b.stl"
  "name in a subfolder|ex|sub\\\\shell.ini -o sub\\\\c.stl|sub/shell.ini -o sub/c.stl|sub/c.stl"
  "bare UTF-16LE name with BOM|ex|le.ini -o le.stl|le.ini -o le.stl|le.stl"
  "bare UTF-16BE name with BOM|ex|be.ini -o be.stl|be.ini -o be.stl|be.stl"
  "CRLF file with --set|ex|crlf.ini --set Count=5 -o crlf.stl|crlf.ini --set Count=5 -o crlf.stl|crlf.stl"
  "blanks and non-ASCII names|dossier été|'ünïcödé ✓\\\\fil de fer.ini' -o 'ünïcödé ✓\\\\sortie ñ.stl'|'ünïcödé ✓/fil de fer.ini' -o 'ünïcödé ✓/sortie ñ.stl'|ünïcödé ✓/sortie ñ.stl"
  "-p file with a name template|ex|-p sets.json -o '{name}.stl'|-p sets.json -o '{name}.stl'|anneau.stl;coquille été.stl"
  "--vary with a template|ex|le.ini --vary Count=1..3 -o 'v-{Count}.stl'|le.ini --vary Count=1..3 -o 'v-{Count}.stl'|v-1.stl;v-2.stl;v-3.stl"
  "long full paths|.|'Z:$long/solid.ini' -o 'Z:$long/long.stl'|'$long/solid.ini' -o '$long/long.stl'|${long#"$work/"}/long.stl"
)
for row in "${same_rows[@]}"; do
  IFS='|' read -r name folder win_args linux_args outputs <<<"$row"
  eval "win_argv=($win_args)"
  eval "linux_argv=($linux_args)"
  IFS=';' read -ra compared <<<"$outputs"
  cd "$work/$folder"
  if ! out=$(win -q "${win_argv[@]}" 2>&1); then
    problem "$name: lobra.exe failed: $out"
    continue
  fi
  for f in "${compared[@]}"; do mv "$f" "$f.windows"; done
  "$native/lobra" -q "${linux_argv[@]}"
  row_ok=1
  for f in "${compared[@]}"; do
    cmp -s "$f" "$f.windows" || {
      problem "$name: $f differs from the Linux build's"
      row_ok=0
    }
  done
  [ $row_ok = 1 ] && echo "ok   $name: ${compared[*]} equal the Linux build's"
done

# lobra's own reading of a bare name for its summary: the settings line is
# the Linux one.
cd "$work/ex"
for file in ring.ini le.ini; do
  windows_line=$(win "$file" -o summary.stl 2>&1 | tr -d '\r' | sed -n 's/^settings //p')
  linux_line=$("$native/lobra" "$file" -o summary.stl 2>&1 | sed -n 's/^settings //p')
  if [ "$windows_line" = "$linux_line" ]; then
    echo "ok   summary of $file: $windows_line"
  else
    problem "summary of $file: '$windows_line', Linux: '$linux_line'"
  fi
done

# Outputs refused. Each row: name | how the target is made ready (a shell
# command run in the folder ex, with $W for Wine and $F for the facts
# program) | lobra.exe's arguments after ring.ini | words the message must
# hold. The exit status is 1; a target that existed is left as it was.
refused_rows=(
  "read-only attribute (attrib +r)|cp a.stl.windows ro1.stl && \$W cmd /c attrib +r ro1.stl|-o ro1.stl|write-protected"
  "read-only file (444)|cp a.stl.windows ro2.stl && chmod 444 ro2.stl|-o ro2.stl|write-protected"
  "folder that is not there|:|-o nodir\\\\x.stl|cannot write 'nodir\\x.stl': "
  "a folder|mkdir -p afolder|-o afolder -f stl|it is a folder"
  "the settings file itself|:|-o RING.INI -f stl|it is the settings file"
  "the console for binary STL|:|-o CON.stl|it is a terminal, where binary STL"
  "a serial port that is not here|:|-o COM7.stl|COM7 is a name Windows keeps for a device"
  "a printer port that is not here|:|-o sub\\\\LPT8 -f stl|LPT8 is a name Windows keeps for a device"
  "the settings file by its device-namespace path|:|-o '\\\\.\\Z:$work/ex/ring.ini' -f stl|it is the settings file"
  "a read-only file by its device-namespace path|cp a.stl.windows ro3.stl && chmod 444 ro3.stl|-o '\\\\.\\Z:$work/ex/ro3.stl'|write-protected"
  "a whole drive|:|-o '\\\\.\\Z:' -f stl|it is a whole disk or drive"
)
cd "$work/ex"
export W="$wine_run" F="$facts_exe"
for row in "${refused_rows[@]}"; do
  IFS='|' read -r name ready args words <<<"$row"
  eval "argv=($args)"
  bash -c "$ready" >/dev/null 2>&1
  target=${argv[1]//\\//}
  target=${target#//.//Z:}  # a device-namespace path names the file on drive Z:
  before=$( [ -f "$target" ] && sha256sum <"$target" || echo none)
  status=0
  message=$(win -q ring.ini "${argv[@]}" 2>&1) || status=$?
  after=$( [ -f "$target" ] && sha256sum <"$target" || echo none)
  if [ $status != 1 ]; then
    problem "$name: exit $status, expected 1 ($message)"
  elif [[ $message != *"$words"* ]]; then
    problem "$name: '$message' does not say '$words'"
  elif [[ $message =~ error\ [0-9]|\(error ]]; then
    problem "$name: '$message' gives an error number, not words"
  elif [ "$before" != "$after" ]; then
    problem "$name: the target changed"
  else
    echo "ok   $name: $message"
  fi
done
# The read-only attribute is still set.
[[ $(facts ro1.stl) == R* ]] || problem "read-only attribute: gone after the refusal"
# The folder that is not there is named in the system's words, not a number.
message=$(win -q ring.ini -o 'nodir\x.stl' 2>&1) || true
[[ $message =~ :\ [A-Za-z].*[a-z] ]] || problem "folder that is not there: no words in '$message'"

# Replaced files keep what they had. Each row: name | how the old file is
# marked (a shell command as above, on old.stl) .
kept_rows=(
  "hidden attribute|\$W cmd /c attrib +h old.stl"
  "system attribute|\$W cmd /c attrib +s old.stl"
  "hidden and system attributes|\$W cmd /c attrib +h old.stl && \$W cmd /c attrib +s old.stl"
  "permissions for everyone|\$W \$F old.stl 'D:P(A;;FA;;;WD)'"
  "the owner's alone|\$W \$F old.stl 'D:P(A;;FA;;;S-1-5-21-0-0-0-1000)'"
)
for row in "${kept_rows[@]}"; do
  IFS='|' read -r name mark <<<"$row"
  rm -f old.stl fresh.stl
  cp sub/shell.ini old.stl
  bash -c "$mark" >/dev/null 2>&1
  before=$(facts old.stl)
  if ! message=$(win -q ring.ini -o old.stl -o fresh.stl 2>&1); then
    problem "$name: not replaced: $message"
    continue
  fi
  after=$(facts old.stl)
  if [ "$before" != "$after" ]; then
    problem "$name: '$before' became '$after'"
  elif [ "$after" = "$(facts fresh.stl)" ]; then
    problem "$name: '$after' is what a new file has; the row shows nothing"
  elif ! cmp -s old.stl a.stl.windows; then
    problem "$name: the replaced file does not hold the new shape"
  else
    echo "ok   $name kept: $after"
  fi
done
shopt -s nullglob
left=(.lobra-*)
[ ${#left[@]} = 0 ] || problem "temporary files left: ${left[*]}"

# Devices written: NUL takes the bytes and no file of that name appears.
for row in "NUL -f stl" "nul -f csv" "sub\\NUL -f stl"; do
  read -ra argv <<<"$row"
  names=([Nn][Uu][Ll] sub/[Nn][Uu][Ll])
  if message=$(win -q ring.ini -o "${argv[@]}" 2>&1) && [ ${#names[@]} = 0 ]; then
    echo "ok   -o $row is written"
  else
    problem "-o $row: $message"
  fi
done

# Modules named as Windows users name them: the file the name means in the
# current folder, never one that LoadLibrary finds elsewhere (lobra's own
# folder holds a Lobra.vqp), and a refusal in the system's words with the
# name in place of the %1 of its text. Each row: name | --module's argument
# | what the run's output must hold.
mkdir -p "$work/mod/sub"
cp "$windows/Lobra.vqp" "$work/mod/sub/mine.dll"
cp "$examples/ring.ini" "$work/mod/ring.ini"
echo 'not a module' >"$work/mod/Lobra.vqp"
module_rows=(
  "bare name of a file that is no module|Lobra.vqp|cannot load module 'Lobra.vqp': "
  "dot-backslash name of that file|.\\Lobra.vqp|cannot load module '.\\Lobra.vqp': "
  "a module in a subfolder|sub\\mine.dll|module Lobra"
)
cd "$work/mod"
for row in "${module_rows[@]}"; do
  IFS='|' read -r name module words <<<"$row"
  message=$(win ring.ini --module "$module" 2>&1 | tr -d '\r') || true
  if [[ $message != *"$words"* || $message == *%1* ]]; then
    problem "$name: '$message' does not say '$words'"
  else
    echo "ok   $name: ${message%%$'\n'*}"
  fi
done
exit $fail
