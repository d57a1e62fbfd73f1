#!/usr/bin/env bash
# Runs a Windows program under Wine and returns its exit code.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is created and initialised on first use (without a display); concurrent runs wait for
# one another while the prefix is set up.
set -euo pipefail

prefix=$1; shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Wine's server socket for this prefix: /tmp/.wine-UID/server-DEV-INODE/socket (hex numbers).
server_socket() {
  local dev ino
  dev=$(stat -c '%d' "$prefix") ino=$(stat -c '%i' "$prefix")
  printf '%s/.wine-%s/server-%x-%x/socket' "${TMPDIR:-/tmp}" "$(id -u)" "$dev" "$ino"
}

mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/.pellix-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w
    touch "$prefix/.pellix-ready"
  fi
  # Start the server and Wine's own service processes detached from our output: processes that
  # outlive the program and hold its stdout would make the reader (ctest) wait for them.
  if [ ! -S "$(server_socket)" ]; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
) 9>"$prefix/.pellix-lock"

exec wine "$@"
