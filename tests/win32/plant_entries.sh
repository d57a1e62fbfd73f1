#!/bin/sh
# Plants FIFOs and links to a folder where the library's files go, from the Linux side (a
# Windows program cannot make them under Wine), then runs the test program given after the
# build folder with PELLIX_PLANTED_DIR naming the planted tree as a Windows path.
# Usage: plant_entries.sh BUILD_FOLDER COMMAND... (the emulator and the test program)
set -eu
build=$1
shift
root=$(mktemp -d "$build/planted-XXXXXX")
trap 'rm -rf "$root"' EXIT

# What the links point at, outside every case's log folder.
mkdir -p "$root/elsewhere/folder"
printf keep >"$root/elsewhere/folder/inside"

# One log folder per case; the test's clock stands at 2024-02-26 13:45:01.
mkdir "$root/fifo-day" "$root/fifo-rolled" "$root/link-content" "$root/link-subfolder" \
  "$root/link-expired" "$root/env"
mkfifo "$root/fifo-day/orders20240226.log"
mkfifo "$root/fifo-rolled/orders20240226134501.log"
mkdir -p "$root/fifo-content/orders20240226"
mkfifo "$root/fifo-content/orders20240226/20240226_1.log.tmp"
ln -s ../elsewhere/folder "$root/link-content/orders20240226"
ln -s ../elsewhere/folder "$root/link-subfolder/eu"
ln -s ../elsewhere/folder "$root/link-expired/orders20240201"
mkfifo "$root/env/fifo"
ln -s ../elsewhere/folder "$root/env/todir"

PELLIX_PLANTED_DIR="Z:$(printf '%s' "$root" | tr / '\\')"
export PELLIX_PLANTED_DIR
"$@"
