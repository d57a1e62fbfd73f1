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

# True while a Wine server runs for this prefix. Its socket is
# <tmp>/.wine-UID/server-DEV-INODE/socket, or <tmp>/wine-XXXXXX/server-DEV-INODE/socket with
# Debian's Wine (DEV and INODE of the prefix, in hexadecimal).
server_running() {
  local id sock
  id=$(printf 'server-%x-%x' "$(stat -c '%d' "$prefix")" "$(stat -c '%i' "$prefix")")
  for sock in "${TMPDIR:-/tmp}"/.wine-"$(id -u)"/"$id"/socket "${TMPDIR:-/tmp}"/wine-*/"$id"/socket; do
    [ -S "$sock" ] && return 0
  done
  return 1
}

mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/.pellix-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w 9>&-
    touch "$prefix/.pellix-ready"
  fi
  # Start the server and Wine's own service processes detached from our output: processes that
  # outlive the program and hold its stdout would make the reader (ctest) wait for them.
  # The server stays ten seconds after its last client, so that the next test finds it.
  if ! server_running; then
    wineserver -p10 </dev/null >/dev/null 2>&1 9>&- || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix/.pellix-lock"

exec wine "$@"
