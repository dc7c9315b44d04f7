#!/usr/bin/env bash
# The demo as a newcomer runs it, on the tree just built: it must end with the
# verdict that the player's folder holds the published game, and exit 0.
#   demo_test.sh BUILD_DIR WORK_DIR [--windows]
# With --windows it runs the Windows launcher under Wine from $LAUNCHER_WIN_BIN,
# and skips (77) when that is not set.
set -uo pipefail
build=$1 work=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${1:-}" = "--windows" ] && [ -z "${LAUNCHER_WIN_BIN:-}" ]; then
  echo "LAUNCHER_WIN_BIN is not set: the Windows demo is left out"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
LAUNCHER_BUILD_DIR=$build LAUNCHER_DEMO_DIR=$work \
  bash "$root/scripts/demo.sh" --cli --no-build "$@" >"$work/demo.log" 2>&1
rc=$?
tail -n 25 "$work/demo.log"
if [ $rc -ne 0 ]; then
  echo "FAIL: the demo ended with exit code $rc (log: $work/demo.log)"
  exit 1
fi
if ! grep -q "^The player's folder holds the published game: [1-9][0-9]* files (launcher exit code 0)\.$" "$work/demo.log"; then
  echo "FAIL: the demo's verdict is missing (log: $work/demo.log)"
  exit 1
fi
echo "PASS"
