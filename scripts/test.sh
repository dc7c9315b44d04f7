#!/usr/bin/env bash
# Builds everything and runs every test: first a normal build (build/), then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# then the threaded suites (engine with its checkers, transfer) under
# ThreadSanitizer (build-tsan/), then the Windows build (build-win/) with its
# tests under Wine, then each fuzz target for a bounded time. Installs what a
# fresh Debian lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

echo "== Build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

echo "== Tests"
ctest --test-dir build -j"$jobs" --timeout 600

if [ "${SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "== Build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  echo "== Tests under the sanitizers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j"$jobs" --timeout 900

  echo "== Build with ThreadSanitizer (build-tsan/)"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE_THREAD=ON >/dev/null
  cmake --build build-tsan -j"$jobs" --target engine_tests transfer_tests transfer_cli_tests
  echo "== Engine, checker and transfer tests under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -j"$jobs" --timeout 900 -L '^(engine|transfer)$'
fi

if [ "${SKIP_WINDOWS:-0}" != "1" ]; then
  # The Windows launcher, cross-built with mingw-w64 and tested under Wine. Its
  # libraries are built once from Debian's sources and cached outside the tree.
  bash scripts/build-win.sh
  source scripts/wine-env.sh
  # One X server for all that runs under Wine from here on: the prefix's session
  # takes its display from the first program it starts, and launcher.exe's
  # windows need one.
  # (xvfb-run is a POSIX shell script: what it runs is spelt out, not a bash function.)
  xvfb-run -a -s "-screen 0 1280x1024x24" env root="$root" jobs="$jobs" bash -c '
    set -e
    echo "== Windows tests under Wine"
    ctest --test-dir build-win -j"$jobs" --timeout 600
    echo "== Windows executables end to end under Wine, against loopback servers"
    LAUNCHER_WIN_BIN=$root/build-win/bin ctest --test-dir build -L wine -j"$jobs" --timeout 600
    wineserver -k 2>/dev/null || true'
  unset WINEPREFIX WINEDEBUG LC_ALL
fi

if [ "${SKIP_FUZZ:-0}" != "1" ] && [ -x scripts/fuzz.sh ]; then
  echo "== Fuzz targets (bounded)"
  bash scripts/fuzz.sh
fi

echo "All tests passed."
