#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe [ARGS...]: runs a Windows console program under
# Wine in PREFIX and returns its exit code. The prefix is made once, under a lock,
# before any program runs in it: a program started while Wine still sets a prefix
# up can fail to start. Carriage returns of the program's text-mode output are
# dropped so that tools reading its lines (test discovery, ctest) see plain lines.
set -uo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" bash -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; }' >/dev/null 2>&1
fi
wine "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
