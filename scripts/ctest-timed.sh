#!/usr/bin/env bash
# ctest in DIR with the further arguments, then its ten slowest tests (from the
# JUnit file ctest writes beside the build); exits with ctest's code.
#   scripts/ctest-timed.sh DIR [CTEST_ARGUMENTS...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
junit=$(cd "$dir" && pwd)/ctest-times.xml
rm -f "$junit"
ctest --test-dir "$dir" --output-junit "$junit" "$@"
rc=$?
[ -f "$junit" ] && python3 "$root/scripts/slowest-tests.py" "$junit" 10
exit $rc
