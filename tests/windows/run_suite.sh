#!/usr/bin/env bash
# Runs the run-level tests that Windows shares with Linux against pendrolo.exe under
# wine: the same tables, with CR LF expected for every line feed. A fresh WINEPREFIX
# in a scratch folder, one wine server for the whole suite, ended afterwards.
# Last, the usage box in a window under Xvfb.
# Usage: run_suite.sh TOOL_TESTS PENDROLO_EXE SITE_URL
set -euo pipefail
tests=$1
exe=$(realpath "$2")
site_url=$3
command -v wine >/dev/null || { echo "wine is not installed"; exit 77; }
scratch=$(mktemp -d)
mkdir "$scratch/tmp"
# wine keeps its server's socket folder in TMPDIR: that too goes with the scratch.
# A UTF-8 locale, so wine spells the Unix names of files as the tests wrote them.
export WINEPREFIX=$scratch/prefix TMPDIR=$scratch/tmp WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
stop() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap stop EXIT
# The server and the prefix's own services keep whatever descriptors they are given:
# nothing of this script's output may be among them.
timeout 600 wineboot -i </dev/null >/dev/null 2>&1
(wineserver -p </dev/null >/dev/null 2>&1 &)

# What wine can show: outputs against the reference, refusals, the clash and
# earlier-output rules, a failed write over an earlier output, and '\' in paths.
filter='geometry.*:refusal.*:survey.*:centering.mixed_run*:centering.a_second_run*'
filter+=':protected_input.*:output_clash.*:earlier_outputs.a_glob_run_twice*'
filter+=':interrupted_write.*disk_full:scan_limit.*:windows_paths.*:windows_attributes.*:at_the_output_name.*'
# The names Windows users have, long paths, drives, cmd's wildcards, Ctrl+C.
filter+=':user_names.*:long_paths.*:drive_relative_names.*:typed_in_cmd.*:stopped_while_writing.*'
# Names as an exFAT card folds them (skipped with a line without a loop device or FUSE).
filter+=':case_folding_volume.*'
# Ended outright, by End task and by a kill of the wine process.
filter+=':ended_outright.*'
# A FIFO is a Linux thing; wine would wait on it.
filter+='-*fifo'
# Through wine a file's number is the one exfat-fuse gives each spelling of its name,
# where Windows numbers the file itself: a.jpg and A.JPG are two files to the program there.
filter+=':*one_file_in_two_spellings_is_centred_twice'
# A symbolic link is no link to a program under wine, which makes none
# (CreateSymbolicLinkW does nothing) and shows a Unix one as the file it leads to
# under a second name: earlier_outputs.a_link_to_a_file_* is not run.
# Console text as the console takes it, which wine cannot show, and arguments the
# code page cannot spell, which the program's manifest keeps wine from showing.
timeout 600 wine "$(dirname "$exe")/code_page_test.exe" </dev/null

PENDROLO_TEST_EXE=$exe PENDROLO_TEST_LAUNCHER=wine PENDROLO_TEST_SITE_URL=$site_url \
  timeout 3600 "$tests" --gtest_filter="$filter" </dev/null

# Started without files: MessageBoxA, its button, status 1. The server started above
# knows no display, so the window gets a server of its own, started under Xvfb.
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 30 wineserver -w >/dev/null 2>&1 || true
bash "$(dirname "$0")/../desktop/usage_window.sh" "$exe" wine

# As File Explorer, cmd's console and a batch file start it.
bash "$(dirname "$0")/explorer_check.sh" "$exe" "$(dirname "$0")/../.."
