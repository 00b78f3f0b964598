#!/usr/bin/env bash
# Checks a Windows build of the module from outside: the export directory
# names it Lobra.vqp and exports exactly the two entry points, undecorated;
# the DLL imports only DLLs that every Windows has.
set -euo pipefail
dll=$1
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
fail=0

grep -q 'file format pei-x86-64' <<<"$dump" || { echo "not a PE32+ x86-64 DLL"; fail=1; }

name=$(sed -n '/^Name[[:space:]]/{s/^Name[[:space:]]*[0-9a-f]* //;p;q}' <<<"$dump")
[ "$name" = "Lobra.vqp" ] || { echo "export directory names the module '$name'"; fail=1; }

# Lines of the export name table look like "[   0] +base[   1]  0000 PluginExecQX7".
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -o '[A-Za-z_][A-Za-z0-9_@?]*$' | grep -v Table | sort | tr '\n' ' ')
[ "$exports" = "PluginExecQX7 PluginNameQX7 " ] || { echo "exports are: $exports"; fail=1; }

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
for dll_name in $imports; do
  case "$dll_name" in
    kernel32.dll|msvcrt.dll) ;;
    *) echo "imports $dll_name, which not every Windows has"; fail=1 ;;
  esac
done

# Cosine and sine must come from the C runtime DLL, not from a static copy.
msvcrt_imports=$(sed -n '/DLL Name: msvcrt.dll/,/^$/p' <<<"$dump" | awk '{print $NF}')
for fn in cos sin; do
  grep -qx "$fn" <<<"$msvcrt_imports" || { echo "$fn is not imported from msvcrt.dll"; fail=1; }
done

[ $fail = 0 ] && echo "exports: $exports; imports: $imports"
exit $fail
