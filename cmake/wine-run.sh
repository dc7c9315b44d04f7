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
# A server that outlives each program by a minute: starting one per program costs
# seconds, and ctest starts one program per test. (Fails harmlessly when one runs.)
wineserver -p60 </dev/null >/dev/null 2>&1 || true
# The program's output goes through files: a server that wine starts itself keeps
# the descriptors it was given, and a pipe would stay open until it exits.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
wine "$@" </dev/null >"$out" 2>"$err"
code=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit "$code"
