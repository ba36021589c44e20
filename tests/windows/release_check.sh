#!/usr/bin/env bash
# The Windows release as a user downloads it: a 64-bit console program needing only
# system DLLs, with its version record, and a zip holding it, the README as text and
# the JPEG library's notices with the sentence its licence asks for.
# Usage: release_check.sh BUILD_WINDOWS_DIR
set -euo pipefail
out=$1
exe=$out/pendrolo.exe
zip=$out/pendrolo-1.0.0.1-win64.zip
fail() { echo "$*"; exit 1; }
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'PE32+' <<<"$headers" || fail "not a 64-bit executable"
grep -q 'Subsystem.*Windows CUI' <<<"$headers" || fail "not a console program"
dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print $3}' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll user32.dll " ] || fail "needs DLLs beyond the system's: $dlls"
# The version record's strings are UTF-16 in the resource section.
record=$(strings -el "$exe")
for value in 'Center JPEG pictures.' '1.0.0.1' 'pendrolo.exe'; do
  grep -qxF "$value" <<<"$record" || fail "the version record lacks $value"
done
grep -q '\.rsrc' <<<"$(x86_64-w64-mingw32-objdump -h "$exe")" || fail "no resources (icon, version)"
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "NOTICE.txt README.txt libjpeg-turbo-LICENSE.md libjpeg-turbo-README.ijg pendrolo.exe " ] ||
  fail "the zip holds: $listing"
unzip -p "$zip" NOTICE.txt | grep -q 'based in part on the work of the Independent JPEG Group' ||
  fail "NOTICE.txt lacks the IJG sentence"
unzip -p "$zip" README.txt | head -n 1 | grep -q $'^# Pendrolo\r$' || fail "README.txt is not the README with CR LF"
echo "pendrolo.exe: 64-bit console, system DLLs only, version record; zip complete"
