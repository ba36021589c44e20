#!/bin/sh
# Zips FOLDER (inside PARENT) into ZIP so that the same files give the same bytes:
# every date is DATE (seconds since 1970), in UTC, the entries in one order, and no
# extra fields of the host's (owners, Unix times).
# Usage: zip_folder.sh PARENT FOLDER ZIP DATE
set -eu
parent=$1 folder=$2 zip=$3 date=$4
cd "$parent"
find "$folder" -exec touch -h -d "@$date" {} +
rm -f "$zip"
find "$folder" | LC_ALL=C sort | TZ=UTC zip -X -q "$zip" -@
