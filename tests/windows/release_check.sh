#!/usr/bin/env bash
# The Windows release as a user downloads it: a 64-bit console program for Vista and
# later needing only system DLLs, with its version record, icon and manifest, and a
# zip that unpacks into one folder holding it, the README for Windows as plain text,
# Pendrolo's licence and the notices of everything linked into the program, every
# text a .txt with CR LF line ends; built twice, the zip is the same to the byte.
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
[ "$dlls" = "advapi32.dll kernel32.dll msvcrt.dll ntdll.dll user32.dll " ] || fail "needs DLLs beyond the system's: $dlls"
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

# The oldest Windows it runs on: Vista (6.0), which has every call it imports.
for field in MajorOSystemVersion MajorSubsystemVersion; do
  grep -qP "^$field\t6$" <<<"$headers" || fail "$field is not 6"
done
for field in MinorOSystemVersion MinorSubsystemVersion; do
  grep -qP "^$field\t0$" <<<"$headers" || fail "$field is not 0"
done
manifest=$(LC_ALL=C grep -aoz '<assembly.*</assembly>' "$exe" | tr -d '\0')
for part in '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
            '<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>' \
            '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true/pm</dpiAware>' \
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
  grep -qF "$part" <<<"$manifest" || fail "the manifest lacks $part"
done

# One folder of its own, every text a .txt, as File Explorer opens it.
folder=pendrolo-1.0.0.1-win64
texts="LICENSE.txt NOTICE.txt README.txt libjpeg-turbo-LICENSE.txt libjpeg-turbo-README-ijg.txt"
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
expected="$folder/ $(for f in $texts pendrolo.exe; do printf '%s ' "$folder/$f"; done)"
[ "$listing" = "$expected" ] || fail "the zip holds: $listing"
for text in $texts; do
  unzip -p "$zip" "$folder/$text" | LC_ALL=C grep -qav $'\r$' && fail "$text has a line that does not end in CR LF"
done
notice=$(unzip -p "$zip" "$folder/NOTICE.txt")
for phrase in 'based in part on the work of the Independent JPEG Group' libjpeg-turbo winpthreads 'Lockless Inc.' \
              'Expat (MIT) License' libjpeg-turbo-LICENSE.txt libjpeg-turbo-README-ijg.txt; do
  grep -qF "$phrase" <<<"$notice" || fail "NOTICE.txt lacks: $phrase"
done
unzip -p "$zip" "$folder/LICENSE.txt" | grep -qF 'Permission is hereby granted' || fail "LICENSE.txt is not the Expat licence"

# README.txt is plain text for Notepad, for Windows users alone.
readme=$(unzip -p "$zip" "$folder/README.txt" | tr -d '\r')
for phrase in 'File Explorer' 'pendrolo.exe' 'Command Prompt' 'C:\Users\' 'Ctrl+C' 'SmartScreen' 'a.jpg a.JPG' \
              'orientation' 'Error occured' "$folder" 'shell:sendto' 'Desktop (create shortcut)' \
              'findstr /c:"Error occured" log.txt'; do
  grep -qF "$phrase" <<<"$readme" || fail "README.txt does not tell of $phrase"
done
if grep -nE '^```|^ *\|.*\|$|\]\(|`|^#+ |<!--' <<<"$readme"; then fail "README.txt has Markdown in it"; fi
if grep -nE 'apt-get|ulimit|FIFO|zenity|taskset|peers|scripts/|bench/|sudo|/dev/null|/tmp|Linux build|Debian|chmod' <<<"$readme"; then
  fail "README.txt tells of the Linux build or the source tree"
fi

# Built again from the same source, the zip is the same to the byte.
cmake --build "$out" --target release_zip >/dev/null
cp "$zip" "$out/first.zip"
rm -f "$exe"
cmake --build "$out" --target release_zip >/dev/null
if ! cmp "$out/first.zip" "$zip"; then rm -f "$out/first.zip"; fail "two builds of the zip differ"; fi
rm -f "$out/first.zip"
echo "pendrolo.exe: 64-bit console for Windows 6.0 and later, system DLLs only, version record, icon, manifest;" \
     "zip: one folder, plain texts in CR LF, notices, the same from two builds"
