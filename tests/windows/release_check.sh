#!/usr/bin/env bash
# The Windows release as a user downloads it: a 64-bit console program needing only
# system DLLs, with its version record, icon and manifest, and a zip holding it, the
# README for Windows as text, Pendrolo's licence and the notices of everything linked
# into the program, every text file with CR LF line ends.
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
for value in 'Center JPEG pictures.' '1.0.0.1' 'pendrolo.exe' 'Pendrolo developers' \
             'Copyright 2026 Pendrolo developers; Expat (MIT) License'; do
  grep -qxF "$value" <<<"$record" || fail "the version record lacks $value"
done
grep -q '\.rsrc' <<<"$(x86_64-w64-mingw32-objdump -h "$exe")" || fail "no resources (icon, version)"
# A 256-pixel icon is kept as a PNG image (its header: 256 wide, 256 high); the
# manifest asks for UTF-8.
LC_ALL=C grep -qaP 'IHDR\x00\x00\x01\x00\x00\x00\x01\x00' "$exe" ||
  fail "the icon has no 256-pixel image"
LC_ALL=C grep -qa '<activeCodePage[^>]*>UTF-8</activeCodePage>' "$exe" || fail "the manifest does not ask for UTF-8"

listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt NOTICE.txt README.txt libjpeg-turbo-LICENSE.md libjpeg-turbo-README.ijg pendrolo.exe " ] ||
  fail "the zip holds: $listing"
for text in LICENSE.txt NOTICE.txt README.txt libjpeg-turbo-LICENSE.md libjpeg-turbo-README.ijg; do
  unzip -p "$zip" "$text" | LC_ALL=C grep -qav $'\r$' && fail "$text has a line that does not end in CR LF"
done
notice=$(unzip -p "$zip" NOTICE.txt)
for phrase in 'based in part on the work of the Independent JPEG Group' libjpeg-turbo winpthreads 'Lockless Inc.' \
              'Expat (MIT) License'; do
  grep -qF "$phrase" <<<"$notice" || fail "NOTICE.txt lacks: $phrase"
done
unzip -p "$zip" LICENSE.txt | grep -qF 'Permission is hereby granted' || fail "LICENSE.txt is not the Expat licence"
readme=$(unzip -p "$zip" README.txt)
head -n 1 <<<"$readme" | grep -q $'^# Pendrolo\r$' || fail "README.txt is not the README with CR LF"
# It speaks of Windows, and of nothing only the Linux build or the source has.
for phrase in pendrolo.exe cmd Ctrl+C; do
  grep -qF "$phrase" <<<"$readme" || fail "README.txt does not tell of $phrase"
done
if grep -nE 'apt-get|ulimit|FIFO|zenity|taskset|peers\.png|scripts/|bench/|sudo|/dev/null' <<<"$readme"; then
  fail "README.txt tells of the Linux build or the source tree"
fi
echo "pendrolo.exe: 64-bit console, system DLLs only, version record, icon, manifest; zip complete, CR LF, notices"
