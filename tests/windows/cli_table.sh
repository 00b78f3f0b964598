#!/usr/bin/env bash
# lobra.exe under Wine as a Windows user runs it, against the Linux lobra:
#   - settings named as Windows users name them (a bare name in its folder,
#     .\ and sub\ names, spaces and non-ASCII names, long paths, CRLF and
#     UTF-16 files, -p files with name templates): the STL files equal the
#     Linux build's byte for byte;
#   - outputs that must not be replaced, or cannot be written: refused with
#     the reason in words, the file left as it was;
#   - binary formats and a contact sheet on standard output, redirected or
#     piped: the Linux build's bytes;
#   - outputs that are one file to Windows (names that differ in case, a
#     drive-relative name): refused before the first run;
#   - names Windows refuses (< * ?, device names as folders, COM and LPT
#     with a superscript digit): refused before the first run;
#   - replaced files keep their attributes and permissions, and under Wine
#     their Unix mode;
#   - device names: NUL written, the console refused for binary output,
#     and said to be missing where lobra.exe has none, other devices
#     refused with a plain message;
#   - a broken %TEMP%: said with the folder and the reason;
#   - Ctrl+C and a module's crash leave no temporary file, and Ctrl+C ends
#     lobra as it ends a console program;
#   - names on the console in its own characters, whatever its code page.
# Usage: cli_table.sh NATIVE_BUILD_BIN WINDOWS_BUILD_BIN WINE_RUN EXAMPLES_DIR FILE_FACTS_EXE CRASH_MODULE
set -euo pipefail
native=$1
windows=$2
wine_run=$3
examples=$4
facts_exe=$5
crash_module=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
problem() {
  echo "FAIL $1"
  fail=1
}
win() { "$wine_run" "$windows/lobra.exe" "$@"; }
facts() { "$wine_run" "$facts_exe" "$@" | tr -d '\r'; }
# lobra.exe as cmd starts it, and a Windows path of the work folder's.
winexe="Z:${windows//\//\\}\\lobra.exe"
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
# `text` with each {N} made the system's words for error N, as lobra says
# them.
said() {
  local text=$1 code
  while [[ $text =~ \{([0-9]+)\} ]]; do
    code=${BASH_REMATCH[1]}
    text=${text//\{$code\}/$(facts --message "$code")}
  done
  echo "$text"
}

# Rows name COM ports and AUX: the prefix's ports lead to /dev/null, never
# to this machine's serial ports, before any of them runs. Wine makes its
# port links again from the Ports key when it starts, so both are set.
prefix=${WINEPREFIX:-${LOBRA_WINEPREFIX:-$PWD/wineprefix}}
"$wine_run" cmd /c exit >/dev/null 2>&1 || true
for n in 1 2 3 4; do
  "$wine_run" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d /dev/null /f >/dev/null 2>&1 || true
  ln -sfn /dev/null "$prefix/dosdevices/com$n"
done
for n in 1 2 3 4; do
  [ "$(readlink "$prefix/dosdevices/com$n")" = /dev/null ] || { echo "FAIL com$n of the prefix is not /dev/null"; exit 1; }
done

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
sets = ('{"parameterSets": {"anneau": {"Type": "1", "Count": "3"}, "coquille été": {"Type": "2", "Depth": "40"}},'
        ' "fileFormatVersion": "1"}')
open(folder + "/sets.json", "w", encoding="utf-8").write(sets)
# What PowerShell's > writes: UTF-16LE with its mark.
open(folder + "/ps.json", "wb").write(b"\xff\xfe" + sets.encode("utf-16-le"))
# Set names that Windows would change or take for a device.
open(folder + "/names.json", "w", encoding="utf-8").write(
    '{"parameterSets": {"end.": {"Count": "2"}, "lpt¹": {"Count": "3"}, "COM¹ ": {"Count": "4"}}}')
# Set names that are one file name to Windows.
open(folder + "/case.json", "w", encoding="utf-8").write(
    '{"parameterSets": {"Ring": {"Count": "2"}, "ring": {"Count": "5"}}}')
open(folder + "/accents.json", "w", encoding="utf-8").write(
    '{"parameterSets": {"Été": {"Count": "2"}, "été": {"Count": "5"}}}')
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
  "a path from the root, with /|ex|'$work/ex/ring.ini' -o '$work/ex/root.stl'|'$work/ex/ring.ini' -o root.stl|root.stl"
  "drive-relative outputs, a template's and a sheet|ex|le.ini --vary Count=1..2 -o 'Z:d-{Count}.stl' --sheet Z:d.png|le.ini --vary Count=1..2 -o 'd-{Count}.stl' --sheet d.png|d-1.stl;d-2.stl;d.png"
  "set names Windows would change|ex|ring.ini -p names.json -o '{name}' -f stl|ring.ini -p names.json -o '{name}' -f stl|end_;_lpt¹;COM¹_"
  "a UTF-16LE -p file, as PowerShell's > writes it|ex|-p ps.json -o 'ps-{name}.stl'|-p sets.json -o 'ps-{name}.stl'|ps-anneau.stl;ps-coquille été.stl"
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

# Standard output takes the bytes as they are, redirected to a file or
# piped: a binary format whose line feeds became CR LF would be broken.
# What lobra.exe writes to a file is the measure (for STL and PNG the Linux
# bytes, as above).
for format in stl png csv; do
  win -q ring.ini -o "file.$format"
  win -q ring.ini -o - -f $format >"redirected.$format"
  if ! cmp -s "file.$format" "redirected.$format"; then
    problem "-o - -f $format redirected: $(wc -c <"redirected.$format") bytes, in a file $(wc -c <"file.$format")"
  elif ! win -q ring.ini -o - -f $format | cmp -s - "file.$format"; then
    problem "-o - -f $format piped: not the bytes of a file"
  else
    echo "ok   -o - -f $format: the bytes of a file, redirected and piped"
  fi
done
# A contact sheet on standard output: the bytes of the sheet as a file, and
# those of the Linux build's.
win -q ring.ini --vary Count=1..3 --sheet sheet.png
win -q ring.ini --vary Count=1..3 --sheet - >redirected-sheet.png
"$native/lobra" -q ring.ini --vary Count=1..3 --sheet - >linux-sheet.png
if ! cmp -s sheet.png redirected-sheet.png; then
  problem "--sheet - redirected: $(wc -c <redirected-sheet.png) bytes, in a file $(wc -c <sheet.png)"
elif ! win -q ring.ini --vary Count=1..3 --sheet - | cmp -s - sheet.png; then
  problem "--sheet - piped: not the bytes of a file"
elif ! cmp -s sheet.png linux-sheet.png; then
  problem "--sheet -: not the Linux build's bytes"
else
  echo "ok   --sheet -: the bytes of a file and of the Linux build's, redirected and piped"
fi
status=0
message=$(win -q ring.ini -o - -f csv 2>&1 >/dev/full | tr -d '\r') || status=$?
expected=$(said "lobra: cannot write to standard output: {112}")
[ $status = 1 ] && [ "$message" = "$expected" ] ||
  problem "standard output on a full disk: exit $status, '$message', expected '$expected'"

# Outputs that are one file to Windows: refused as usage errors before the
# first run, nothing written and a file that was there left as it was. Each
# row: name | how the folder is made ready (a shell command run in it) |
# lobra.exe's arguments | words the message must hold.
usage_rows=(
  "set names that differ in case, one file there|echo old >Ring.stl|ring.ini -p case.json -o '{name}.stl'|-o {name}.stl gives two runs the same file 'ring.stl': 'Ring.stl' of run 1 is the same file, as Windows takes names without regard to case"
  "set names that differ in the case of an accent|:|ring.ini -p accents.json -o '{name}.stl'|gives two runs the same file 'été.stl': 'Été.stl' of run 1 is the same file, as Windows takes names without regard to case"
  "a sheet that is a run's output in other case|:|ring.ini --vary Count=1..2 -o 'z{Count}.png' --sheet Z1.PNG|--sheet Z1.PNG is also an output of a run"
  "two outputs that differ in case|:|ring.ini -o x1.stl -o X1.STL|'x1.stl' and 'X1.STL' name the same file"
  "two outputs, one of them drive-relative|:|ring.ini -o x2.stl -o Z:X2.stl|'x2.stl' and 'Z:X2.stl' name the same file"
  "template names that are one file through '..'|:|ring.ini --vary Count=1..2 -o 'c{Count}\\..\\x.stl'|gives two runs the same file 'c2\\..\\x.stl': 'c1\\..\\x.stl' of run 1 is the same file"
)
for row in "${usage_rows[@]}"; do
  IFS='|' read -r name ready args words <<<"$row"
  eval "argv=($args)"
  rm -rf "$work/case" && mkdir "$work/case" && cp ring.ini case.json accents.json "$work/case/"
  (cd "$work/case" && bash -c "$ready")
  before=$(cd "$work/case" && find . -type f | sort | xargs -d '\n' sha256sum)
  status=0
  message=$(cd "$work/case" && win "${argv[@]}" 2>&1 | tr -d '\r') || status=$?
  after=$(cd "$work/case" && find . -type f | sort | xargs -d '\n' sha256sum)
  if [ $status != 2 ]; then
    problem "$name: exit $status, expected 2 ($message)"
  elif [[ $message != "lobra: "*"$words"* || $message == *"run 1 of"* ]]; then
    problem "$name: '$message' does not say '$words' before the first run"
  elif [[ $message == *"regard to case"* && $words != *"regard to case"* ]]; then
    problem "$name: '$message' gives case as the reason"
  elif [ "$before" != "$after" ]; then
    problem "$name: files were written or changed"
  else
    echo "ok   $name: ${message%%$'\n'*}"
  fi
done
# Windows users ask for help with /?, and CLI11's /o is not -o.
message=$(win '/?' 2>&1) && [[ $message == "Usage: lobra"* ]] || problem "/? does not show the help"
# The help's examples as cmd takes them: double quotes (cmd keeps single ones
# in the word), backslashes, lobra.exe; a crash's end in Windows' words.
help=$(win --help 2>&1 | tr -d '\r' | tr '\n' ' ' | tr -s ' ')
[[ $help == *'lobra.exe examples\ring.ini --vary Count=1..6 --vary Depth=20,40 -o "ring-{Count}-{Depth}.stl"'* ]] ||
  problem "--help does not give its examples in cmd's quoting: $help"
[[ $help != *"'"ring* && $help != *"same signal"* && $help == *"exception code"* ]] ||
  problem "--help speaks of POSIX quoting or signals: $help"

# Outputs refused. Each row: name | how the target is made ready (a shell
# command run in the folder ex, with $W for Wine and $F for the facts
# program) | lobra.exe's arguments after ring.ini | words the message must
# hold ({N}: the system's words for error N). The exit status is 1, the
# message is its one line (nothing ran); a target that existed is left as
# it was.
refused_rows=(
  "read-only attribute (attrib +r)|cp a.stl.windows ro1.stl && \$W cmd /c attrib +r ro1.stl|-o ro1.stl|write-protected"
  "read-only file (444)|cp a.stl.windows ro2.stl && chmod 444 ro2.stl|-o ro2.stl|write-protected"
  "folder that is not there|:|-o nodir\\\\x.stl|cannot write 'nodir\\x.stl': {3}"
  "a file as the folder|:|-o ring.ini\\\\x.stl|cannot write 'ring.ini\\x.stl': {267}"
  "a folder|mkdir -p afolder|-o afolder -f stl|it is a folder"
  "the settings file itself|:|-o RING.INI -f stl|it is the settings file"
  "the console, where lobra.exe has none|:|-o CON.stl|cannot write 'CON.stl': lobra.exe has no console to write to"
  "a serial port that is not here|:|-o COM7.stl|COM7 is a name Windows keeps for a device"
  "a serial port that is here (at /dev/null)|:|-o COM1.stl|COM1 is a name Windows keeps for a device, not a file"
  "a serial port by its name alone|:|-o com2 -f stl|com2 is a name Windows keeps for a device, not a file"
  "the auxiliary port|:|-o aux.stl|aux is a name Windows keeps for a device, not a file"
  "a printer port that is not here|:|-o sub\\\\LPT8 -f stl|LPT8 is a name Windows keeps for a device"
  "the settings file by its device-namespace path|:|-o '\\\\.\\Z:$work/ex/ring.ini' -f stl|it is the settings file"
  "a read-only file by its device-namespace path|cp a.stl.windows ro3.stl && chmod 444 ro3.stl|-o '\\\\.\\Z:$work/ex/ro3.stl'|write-protected"
  "a whole drive|:|-o '\\\\.\\Z:' -f stl|it is a whole disk or drive"
  "the settings file by a drive-relative name|:|-o Z:RING.INI -f stl|it is the settings file"
  "the current folder by its drive|:|-o Z: -f stl|cannot write 'Z:': it is a folder"
  "a '<' in a template's text|:|--vary Count=1..3 -o 'a<{Count}.stl'|cannot write 'a<1.stl': Windows takes no '<' in a name"
  "a '*' in a name|:|-o 'a*.stl'|Windows takes no '*' in a name"
  "a '?' in a folder's name|:|-o 'a?\\b.stl'|Windows takes no '?' in a name"
  "a device's name as a template's folder|:|--vary Count=1..3 -o 'CON\\{Count}.stl'|cannot write 'CON\\1.stl': CON is a name Windows keeps for a device, not a folder"
  "a device's name as the sheet's folder|:|--vary Count=1..2 --sheet 'aux\\s.png'|aux is a name Windows keeps for a device, not a folder"
  "a device's name with a superscript digit|:|-o 'lpt¹.stl'|lpt¹ is a name Windows keeps for a device, not a file"
  "--manual on a read-only file|cp a.stl.windows ro4.1 && \$W cmd /c attrib +r ro4.1|--manual ro4.1|write-protected"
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
  words=$(said "$words")
  status=0
  message=$(win ring.ini "${argv[@]}" 2>&1 | tr -d '\r') || status=$?
  after=$( [ -f "$target" ] && sha256sum <"$target" || echo none)
  if [ $status != 1 ]; then
    problem "$name: exit $status, expected 1 ($message)"
  elif [[ $message != *"$words"* || $message == *$'\n'* ]]; then
    problem "$name: '$message' does not say '$words'"
  elif [[ $message =~ error\ [0-9]|\(error ]]; then
    problem "$name: '$message' gives an error number, not words"
  elif [ "$before" != "$after" ]; then
    problem "$name: the target changed"
  else
    echo "ok   $name: $message"
  fi
done
# The console, where lobra.exe has none (standard streams that are no
# console, as a service or a scheduled task starts it): said in words, exit
# 1, nothing written. Each row: lobra.exe's arguments after ring.ini.
no_console_rows=(
  "-o CONOUT\$ -f stl"
  "-o conout\$.stl"
  "-o CON -f csv"
  "-o CON.txt -f obj"
)
for args in "${no_console_rows[@]}"; do
  eval "argv=($args)"
  status=0
  message=$(win ring.ini "${argv[@]}" </dev/null 2>&1 | tr -d '\r') || status=$?
  words="cannot write '${argv[1]}': lobra.exe has no console to write to (it was started without one)"
  if [ $status != 1 ] || [ "$message" != "lobra: $words" ]; then
    problem "without a console, lobra.exe ring.ini $args: exit $status, '$message', expected 1 and '$words'"
  else
    echo "ok   without a console, $args: $message"
  fi
done
# The read-only attribute is still set.
[[ $(facts ro1.stl) == R* ]] || problem "read-only attribute: gone after the refusal"

# Inputs refused: a device's name is no file, a file that is not there is
# said in the system's words. Each row: exit status | lobra.exe's arguments
# | words the message must hold.
input_rows=(
  "1|NUL -o x.stl|cannot read settings file 'NUL': NUL is a name Windows keeps for a device, not a file"
  "1|ring.ini -p NUL -o '{name}.stl'|cannot read parameter-set file 'NUL': NUL is a name Windows keeps for a device, not a file"
  "1|ring.ini -p nothere.json -o '{name}.stl'|cannot read parameter-set file 'nothere.json': {2}"
  "1|nothere.ini -o x.stl|cannot read settings file 'nothere.ini': {2}"
  "1|sub -o x.stl|cannot read settings file 'sub': it is a folder, not a file"
  "1|ring.ini -p sub -o '{name}.stl'|cannot read parameter-set file 'sub': it is a folder, not a file"
  "1|'a<b.ini' -o x.stl|cannot read settings file 'a<b.ini': {123}"
)
for row in "${input_rows[@]}"; do
  IFS='|' read -r expected args words <<<"$row"
  eval "argv=($args)"
  words=$(said "$words")
  status=0
  message=$(win "${argv[@]}" 2>&1 | tr -d '\r') || status=$?
  if [ $status != "$expected" ] || [[ $message != "lobra: $words"* ]]; then
    problem "lobra.exe $args: exit $status, '$message', expected $expected and '$words'"
  else
    echo "ok   lobra.exe $args: ${message%%$'\n'*}"
  fi
done

# A settings file that another program holds open is said to be so in the
# system's words, as an output is.
cp ring.ini held.ini
rm -f held.done
"$wine_run" "$facts_exe" --hold held.ini held.done >hold.log 2>&1 &
holder=$!
for _ in $(seq 300); do
  grep -q held hold.log && break
  sleep 0.1
done
status=0
message=$(win held.ini -o held.stl 2>&1 | tr -d '\r') || status=$?
touch held.done
wait $holder || true
expected=$(said "lobra: cannot read settings file 'held.ini': {32}")
if [ $status != 1 ] || [ "${message%%$'\n'*}" != "$expected" ] || [ -e held.stl ]; then
  problem "a settings file held open: exit $status, '$message', expected '$expected'"
else
  echo "ok   a settings file held open: $message"
fi

# Replaced files keep what they had: attributes, permissions and, under
# Wine, the Unix mode (644, as cp makes old.stl; Wine would make a mode out
# of permissions set again, 775). A new file beside them is not hidden, as
# its temporary file was. Each row: name | how the old file is marked (a
# shell command as above, on old.stl).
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
  mode_before=$(stat -c %a old.stl)
  if ! message=$(win -q ring.ini -o old.stl -o fresh.stl 2>&1); then
    problem "$name: not replaced: $message"
    continue
  fi
  after=$(facts old.stl)
  mode_after=$(stat -c %a old.stl)
  if [ "$before" != "$after" ]; then
    problem "$name: '$before' became '$after'"
  elif [ "$mode_before" != "$mode_after" ]; then
    problem "$name: the Unix mode $mode_before became $mode_after"
  elif [[ $(facts fresh.stl) == ?H* ]]; then
    problem "$name: the new file beside it is hidden: $(facts fresh.stl)"
  elif [ "$after" = "$(facts fresh.stl)" ]; then
    problem "$name: '$after' is what a new file has; the row shows nothing"
  elif ! cmp -s old.stl a.stl.windows; then
    problem "$name: the replaced file does not hold the new shape"
  else
    echo "ok   $name kept: $after, mode $mode_after"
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
  "a folder|sub|cannot load module 'sub': it is a folder"
  "a file that is not there|nothere.vqp|cannot load module 'nothere.vqp': {2}"
)
cd "$work/mod"
for row in "${module_rows[@]}"; do
  IFS='|' read -r name module words <<<"$row"
  words=$(said "$words")
  message=$(win ring.ini --module "$module" 2>&1 | tr -d '\r') || true
  if [[ $message != *"$words"* || $message == *%1* ]]; then
    problem "$name: '$message' does not say '$words'"
  else
    echo "ok   $name: ${message%%$'\n'*}"
  fi
done
# A broken %TEMP% (set in cmd, as Windows users set it) is said with the
# folder and the reason, also where the settings file's path is too long
# for the module and needs a copy there; nothing is written. A folder that
# is there but whose temporary names (folder\lbrXXXX.tmp) reach MAX_PATH is
# one the module cannot read from: refused too, never run as the default
# shape. Each row: name | the folder to run in | lobra.exe's command line in
# cmd | words the message must hold, with %TEMP% for the folder as
# GetTempPath gives it.
longname=${long#"$work/"}
temp_rows=(
  "--set|ex|--set Count=3 -o t1.stl|cannot create a temporary settings file in '%TEMP%': "
  "settings from standard input|ex|- -o t2.stl <ring.ini|cannot create a temporary settings file in '%TEMP%': "
  "--vary|ex|ring.ini --vary Count=1..2 -o t3-{Count}.stl|cannot create a temporary settings file in '%TEMP%': "
  "-p|ex|ring.ini -p sets.json -o t5-{name}.stl|cannot create a temporary settings file in '%TEMP%': "
  "a settings path longer than MAX_PATH|.|${longname//\//\\}\\solid.ini -o t4.stl|and no copy with a short name can be made in the temporary folder '%TEMP%': "
)
# A folder of 250 characters as Windows names it.
deep=$work/deep/
deep+=$(printf 'x%.0s' $(seq $((250 - ${#deep} - 2))))
mkdir -p "$deep"
for temp in 'Z:\nonexistent' "$(winpath "$deep")"; do
  for row in "${temp_rows[@]}"; do
    IFS='|' read -r name folder line words <<<"$row"
    words=${words//%TEMP%/$temp\\}
    name="%TEMP% of ${#temp} characters, $name"
    cd "$work/$folder"
    status=0
    message=$("$wine_run" cmd /c "set TMP=$temp&& set TEMP=$temp&& $winexe $line" 2>&1 | tr -d '\r') ||
      status=$?
    made=(t[0-9]*.stl)
    left=("$deep"/*)
    if [ $status != 1 ] || [[ $message != "lobra: "*"$words"[A-Za-z]* ]]; then
      problem "$name: exit $status, '$message' does not say '$words' and why"
    elif [ ${#made[@]} != 0 ]; then
      problem "$name: wrote ${made[*]}"
      rm -f t[0-9]*.stl
    elif [ ${#left[@]} != 0 ]; then
      problem "$name: left ${left[*]}"
      rm -f "$deep"/*
    else
      echo "ok   $name: $message"
    fi
  done
done

# Ctrl+C in cmd, in the middle of a batch: every temporary file goes (the
# outputs' beside them, hidden while they last, and the settings' in
# %TEMP%), and lobra ends as a console program ends on Ctrl+C, with
# STATUS_CONTROL_C_EXIT. Wine delivers SIGINT as Ctrl+C.
mkdir -p "$work/int/s" "$work/int/tmp"
cp "$examples/ring.ini" "$work/int/"
cd "$work/int"
temp=$(winpath "$work/int/tmp")
"$wine_run" cmd /v:on /c "set TEMP=$temp&& set TMP=$temp&& $winexe ring.ini --vary Count=1..3000 -o s\\s-{Count}.stl -q & echo status !ERRORLEVEL!" >int.log 2>&1 &
job=$!
for _ in $(seq 600); do
  staged=(s/.lobra-*)
  [ ${#staged[@]} -gt 2 ] && break
  sleep 0.1
done
hidden=$(facts "s\\$(basename "${staged[0]:-none}")")
lobra_pid=$(pgrep -o -f "^[^ ]*lobra.exe ring.ini --vary Count=1..3000" || true)
[ -n "$lobra_pid" ] && kill -INT "$lobra_pid"
for _ in $(seq 300); do
  kill -0 $job 2>/dev/null || break
  sleep 0.1
done
if kill -0 $job 2>/dev/null; then
  kill -KILL "$lobra_pid" $job 2>/dev/null || true
  problem "Ctrl+C: lobra.exe did not end"
fi
wait $job || true
left=(s/.lobra-* s/*.stl tmp/*)
said_status=$(tr -d '\r' <int.log)
if [ ${#staged[@]} -le 2 ]; then
  problem "Ctrl+C: no temporary files appeared to remove"
elif [ ${#left[@]} != 0 ]; then
  problem "Ctrl+C: left ${#left[@]} files: ${left[*]:0:4}"
elif [ "$said_status" != "status -1073741510" ]; then
  problem "Ctrl+C: cmd saw '$said_status', not STATUS_CONTROL_C_EXIT (-1073741510)"
elif [[ $hidden != ?H* ]]; then
  problem "Ctrl+C: a temporary output was not hidden: $hidden"
else
  echo "ok   Ctrl+C after ${#staged[@]} temporary files: none left, $said_status"
fi

# A module that crashes on run 5 of 10: said, and every temporary file goes.
mkdir -p "$work/crash/s" "$work/crash/tmp"
cp "$examples/ring.ini" "$work/crash/"
cp "$crash_module" "$work/crash/crash.vqp"
cd "$work/crash"
temp=$(winpath "$work/crash/tmp")
status=0
message=$(LOBRA_CRASH_RUN=5 "$wine_run" cmd /c "set TEMP=$temp&& set TMP=$temp&& $winexe -q ring.ini --module crash.vqp --vary Count=1..10 -o s\\s{Count}.stl -o s\\s{Count}.png" 2>&1 | tr -d '\r') || status=$?
left=(s/.lobra-* s/*.stl s/*.png tmp/*)
if [ $status = 0 ] || [[ ${message%%$'\n'*} != "lobra: module 'crash.vqp' crashed while generating the grid" ]]; then
  problem "a module's crash: exit $status, '${message%%$'\n'*}'"
elif [ ${#left[@]} != 0 ]; then
  problem "a module's crash: left ${left[*]}"
else
  echo "ok   a module's crash on run 5: said, no file left"
fi

# Names on the console (a terminal, as through script) in its own
# characters, whatever its code page. Wine draws the console with escape
# sequences, a blank now and then as a step right: read as text.
if command -v script >/dev/null; then
  cd "$work/ex"
  cp ring.ini été.ini
  for page in 437 850 65001; do
    shown=$(LC_ALL=C.UTF-8 script -qec "$wine_run cmd /c 'chcp $page >NUL & $winexe été.ini -o nodir\\été.ini.stl'" /dev/null |
      tr -d '\r' | sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g') || true  # exit 1, the refusal
    if [[ $shown == *"cannot write 'nodir\\été.ini.stl'"* ]]; then
      echo "ok   code page $page: the console shows nodir\\été.ini.stl"
    else
      problem "code page $page: the console shows '$shown'"
    fi
  done
  # The console, where there is one: binary STL refused as noise, text
  # written there.
  shown=$(LC_ALL=C.UTF-8 script -qec "$wine_run cmd /c '$winexe ring.ini -o CON.stl'" /dev/null |
    tr -d '\r' | sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g') || true  # exit 1, the refusal
  if [[ $shown == *"cannot write 'CON.stl': it is the console, where binary"* ]]; then
    echo "ok   the console for binary STL: refused as noise"
  else
    problem "the console for binary STL: the console shows '$shown'"
  fi
  # A sheet named CON.png: refused as -o CON.stl is (the name does not ask
  # for the picture there as --sheet - does).
  shown=$(LC_ALL=C.UTF-8 script -qec "$wine_run cmd /c '$winexe ring.ini -q --vary Count=1,2 --sheet CON.png'" \
    /dev/null | tr -d '\r' | sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g') || true
  if [[ $shown == *"cannot write 'CON.png': it is the console, where a PNG picture"* &&
    $shown != *PNG$'\n'* ]]; then
    echo "ok   the console for a sheet: refused as noise"
  else
    problem "the console for --sheet CON.png: the console shows '${shown:0:200}'"
  fi
  shown=$(LC_ALL=C.UTF-8 script -qec "$wine_run cmd /c '$winexe ring.ini -q -o CONOUT\$ -f csv'" /dev/null |
    tr -d '\r' | sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g') || true
  if [[ $shown == *"row,point,x,y,z"* && $shown != *"no console"* ]]; then
    echo "ok   CONOUT\$ -f csv in a console: the grid shown"
  else
    problem "CONOUT\$ -f csv in a console: the console shows '${shown:0:200}'"
  fi
else
  echo "skip the console's characters: no script command"
fi
exit $fail
