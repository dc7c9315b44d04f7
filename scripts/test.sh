#!/usr/bin/env bash
# Builds everything and runs every test: first a normal build (build/), then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# then the threaded suites (engine with its checkers, transfer) under
# ThreadSanitizer (build-tsan/), then the Windows build (build-win/) with its
# tests under Wine, then each fuzz target for a bounded time. Installs what a
# fresh Debian lacks.
#
# Every stage prints its time as it ends, every test run its ten slowest tests
# (scripts/ctest-timed.sh),
# and the end (a failure too) a table of the stages: the cost of each is seen in
# every log. The Windows libraries (scripts/win-deps.sh, built once and cached)
# are started in the background at the beginning, at low priority, so that they
# take the cores the Linux stages leave idle while their tests wait on sockets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

# --- Stage clock ------------------------------------------------------------------
stage_names=()
stage_seconds=()
stage_now=""
stage_began=0
run_began=$SECONDS

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

stage_end() {
  [ -n "$stage_now" ] || return 0
  local took=$((SECONDS - stage_began))
  stage_names+=("$stage_now")
  stage_seconds+=("$took")
  echo "== $stage_now: $(minutes $took) (min:s)"
  stage_now=""
}

# Starts the stage NAME, ending the one before.
stage() {
  stage_end
  stage_now=$1
  stage_began=$SECONDS
  echo "== $1"
}

summary() {
  local rc=$?
  local failed=""
  [ $rc -ne 0 ] && [ -n "$stage_now" ] && failed=$stage_now
  stage_end
  echo
  echo "== Stages (min:s)"
  local i
  for i in "${!stage_names[@]}"; do
    printf '   %-62s %6s%s\n' "${stage_names[$i]}" "$(minutes "${stage_seconds[$i]}")" \
      "$([ "${stage_names[$i]}" = "$failed" ] && echo '  FAILED')"
  done
  printf '   %-62s %6s\n' "whole test command" "$(minutes $((SECONDS - run_began)))"
  if [ -n "${win_deps_pid:-}" ] && kill -0 "$win_deps_pid" 2>/dev/null; then
    kill "$win_deps_pid" 2>/dev/null || true
  fi
}
trap summary EXIT

# --- Stages ---------------------------------------------------------------------------
stage "Packages (scripts/install-deps.sh)"
bash scripts/install-deps.sh

if [ "${SKIP_WINDOWS:-0}" != "1" ]; then
  mkdir -p build-win
  nice -n 19 bash scripts/win-deps.sh >build-win/win-deps.out 2>build-win/win-deps.log &
  win_deps_pid=$!
  echo "(the Windows libraries are being built in the background: build-win/win-deps.log)"
fi

# Debug information is line tables only: enough for a crash's stack, a fraction of
# the compile and link time of full information.
stage "Build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j"$jobs"

stage "Tests (build/)"
bash scripts/ctest-timed.sh build -j"$jobs" --timeout 600

if [ "${SKIP_SANITIZERS:-0}" != "1" ]; then
  # Every suite runs here: each runs code of ours where a memory or undefined-
  # behaviour fault can hide. The Wine suites skip (they run the .exe files).
  stage "Build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  stage "Tests under ASan and UBSan (build-asan/)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    bash scripts/ctest-timed.sh build-asan -j"$jobs" --timeout 900

  stage "Build with ThreadSanitizer (build-tsan/)"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE_THREAD=ON >/dev/null
  cmake --build build-tsan -j"$jobs" --target engine_tests transfer_tests transfer_cli_tests
  stage "Engine, checker and transfer tests under TSan (build-tsan/)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    bash scripts/ctest-timed.sh build-tsan -j"$jobs" --timeout 900 -L '^(engine|transfer)$'
fi

if [ "${SKIP_WINDOWS:-0}" != "1" ]; then
  stage "Windows libraries (the rest of scripts/win-deps.sh)"
  if ! wait "$win_deps_pid"; then
    cat build-win/win-deps.log >&2
    exit 1
  fi
  win_deps_pid=""
  tail -n 3 build-win/win-deps.log
  # The Windows launcher, cross-built with mingw-w64 and tested under Wine. Its
  # libraries were built above from Debian's sources and are cached outside the tree.
  stage "Windows build (build-win/)"
  bash scripts/build-win.sh
  stage "Windows tests under Wine, then the .exe files end to end"
  source scripts/wine-env.sh
  # One X server for all that runs under Wine from here on: the prefix's session
  # takes its display from the first program it starts, and launcher.exe's
  # windows need one.
  # (xvfb-run is a POSIX shell script: what it runs is spelt out, not a bash function.)
  xvfb-run -a -s "-screen 0 1280x1024x24" env root="$root" jobs="$jobs" bash -c '
    set -e
    echo "== Windows tests under Wine"
    bash scripts/ctest-timed.sh build-win -j"$jobs" --timeout 600
    echo "== Windows executables end to end under Wine, against loopback servers"
    LAUNCHER_WIN_BIN=$root/build-win/bin bash scripts/ctest-timed.sh build -L wine -j"$jobs" --timeout 600
    wineserver -k 2>/dev/null || true'
  unset WINEPREFIX WINEDEBUG LC_ALL
fi

if [ "${SKIP_FUZZ:-0}" != "1" ] && [ -x scripts/fuzz.sh ]; then
  stage "Fuzz targets (bounded; scripts/fuzz.sh)"
  bash scripts/fuzz.sh
fi

stage_end
echo "All tests passed."
