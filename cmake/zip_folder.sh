#!/bin/sh
# Zips FOLDER (inside PARENT) into ZIP so that the same files give the same bytes:
# every date is the source date (SOURCE_DATE_EPOCH, else SOURCE_DIR's last commit),
# in UTC, the entries in one order, and no extra fields of the host's (owners, Unix
# times).
# Usage: zip_folder.sh PARENT FOLDER ZIP SOURCE_DIR
set -eu
parent=$1 folder=$2 zip=$3 source=$4
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 315532800)}
cd "$parent"
find "$folder" -exec touch -h -d "@$epoch" {} +
rm -f "$zip"
find "$folder" | LC_ALL=C sort | TZ=UTC zip -X -q "$zip" -@
