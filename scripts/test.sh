#!/usr/bin/env bash
# Builds everything and runs every test: first a normal build (build/), then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# then the threaded suites (engine with its checkers, transfer) under
# ThreadSanitizer (build-tsan/), then the Windows build (build-win/) with its
# tests under Wine, then each fuzz target for a bounded time. Installs what a
# fresh Debian lacks.
#
# Two lanes share the cores. The foreground runs the stages in the order above.
# The background lane builds, at the lowest priority, what a later stage needs
# while the foreground's tests mostly wait on sockets, servers and child
# processes: the Windows libraries (scripts/win-deps.sh, built once and cached)
# from the start; once build/ is built, the ASan build, the TSan build, the
# Windows build and the fuzz targets, one after the other. A foreground stage
# that needs one of them waits for it (its stage says "wait"), so the cores a
# test stage leaves idle are not lost, and the tests, ahead in the scheduler,
# run as they would alone.
#
# Every stage prints its time as it ends, every test run its ten slowest tests
# (scripts/ctest-timed.sh), and the end (a failure too) a table of the stages
# and of the background's builds: the cost of each is seen in every log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
sanitizers=$([ "${SKIP_SANITIZERS:-0}" != "1" ] && echo 1 || echo 0)
windows=$([ "${SKIP_WINDOWS:-0}" != "1" ] && echo 1 || echo 0)
fuzz=$([ "${SKIP_FUZZ:-0}" != "1" ] && echo 1 || echo 0)

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# --- Stage clock ------------------------------------------------------------------
stage_names=()
stage_seconds=()
stage_now=""
stage_began=0
run_began=$SECONDS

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

# --- Background lane ----------------------------------------------------------------
# Each background step writes its output to $lane/NAME.log and, when it ends, its
# exit code, start and end (seconds since the run began) to $lane/NAME.done.
lane=$root/build-lane
rm -rf "$lane"
mkdir -p "$lane"
lane_pids=()

# Runs the steps STEP... one after the other in the background, each a function
# of this script; a step that fails ends its lane (the ones after it never run).
lane_start() {
  (
    for step in "$@"; do
      local began=$((SECONDS - run_began)) rc=0
      echo "$began" >"$lane/$step.began"
      lane=$lane nice -n 19 bash -c "set -euo pipefail; $(declare -f "$step"); $step" \
        >"$lane/$step.log" 2>&1 || rc=$?
      echo "$rc $began $((SECONDS - run_began))" >"$lane/$step.done"
      [ "$rc" -eq 0 ] || exit "$rc"
    done
  ) &
  lane_pids+=($!)
}

# Waits until the background step STEP has ended; its log when it failed.
lane_await() {
  local step=$1
  until [ -f "$lane/$step.done" ]; do
    sleep 2
  done
  local rc
  read -r rc _ <"$lane/$step.done"
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$lane/$step.log" >&2
    echo "the background step $step failed (exit $rc): $lane/$step.log" >&2
    return 1
  fi
  tail -n 2 "$lane/$step.log"
}

# PID and every process below it, parents first.
process_tree() {
  local child
  echo "$1"
  for child in $(pgrep -P "$1"); do
    process_tree "$child"
  done
}

# Ends a background lane and all it started: the whole tree is listed before any
# of it ends, parents first, so that no step starts the next command meanwhile.
kill_tree() {
  local pids
  pids=$(process_tree "$1")
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
}

summary() {
  local rc=$?
  local failed=""
  [ $rc -ne 0 ] && [ -n "$stage_now" ] && failed=$stage_now
  stage_end
  local pid
  for pid in "${lane_pids[@]}"; do
    kill_tree "$pid"
  done
  echo
  echo "== Stages (min:s)"
  local i
  for i in "${!stage_names[@]}"; do
    printf '   %-72s %6s%s\n' "${stage_names[$i]}" "$(minutes "${stage_seconds[$i]}")" \
      "$([ "${stage_names[$i]}" = "$failed" ] && echo '  FAILED')"
  done
  printf '   %-72s %6s\n' "whole test command" "$(minutes $((SECONDS - run_began)))"
  local done_file step code began ended
  if compgen -G "$lane/*.began" >/dev/null; then
    echo "== In the background, at the lowest priority (min:s, from the start of the run)"
    for done_file in $(ls -tr "$lane"/*.done 2>/dev/null); do
      step=$(basename "$done_file" .done)
      read -r code began ended <"$done_file"
      printf '   %-40s %6s, from %s to %s%s\n' "$step" "$(minutes $((ended - began)))" \
        "$(minutes "$began")" "$(minutes "$ended")" "$([ "$code" -eq 0 ] || echo "  FAILED ($code)")"
    done
  fi
  local began_file
  for began_file in "$lane"/*.began; do
    [ -f "$began_file" ] || continue
    step=$(basename "$began_file" .began)
    [ -f "$lane/$step.done" ] && continue
    printf '   %-40s stopped unfinished, from %s\n' "$step" "$(minutes "$(cat "$began_file")")"
  done
}
trap summary EXIT

# --- What the background lane builds --------------------------------------------------
# The libraries' own builds keep the generator they were made with (and cached under).
windows_libraries() { env -u CMAKE_GENERATOR bash scripts/win-deps.sh; }

# The sanitizers' builds: -O1 with line tables (see the top-level list file).
asan_build() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$(nproc)"
}
tsan_build() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE_THREAD=ON >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target engine_tests transfer_tests transfer_cli_tests
}
# Takes the resource tools and the skin from build/; its libraries come from the
# other lane, which it waits for.
windows_build() {
  until [ -f "$lane/windows_libraries.done" ]; do sleep 2; done
  local rc
  read -r rc _ <"$lane/windows_libraries.done"
  [ "$rc" -eq 0 ] || { echo "the Windows libraries failed: $lane/windows_libraries.log"; exit 1; }
  bash scripts/build-win.sh
}
fuzz_build() { bash scripts/fuzz.sh --build-only; }

# --- Stages ---------------------------------------------------------------------------
stage "Packages (scripts/install-deps.sh)"
bash scripts/install-deps.sh
# A tree made from nothing is built with Ninja (installed just now): it starts a
# target's sources while the libraries they link are still being built, where
# Make's recursive files wait target by target. A tree made before keeps its
# generator (CMake ignores this then).
command -v ninja >/dev/null && export CMAKE_GENERATOR=Ninja

[ "$windows" = 1 ] && lane_start windows_libraries

# Debug information is line tables only: enough for a crash's stack, a fraction of
# the compile and link time of full information.
stage "Build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j"$jobs"

later_builds=()
[ "$sanitizers" = 1 ] && later_builds+=(asan_build tsan_build)
[ "$windows" = 1 ] && later_builds+=(windows_build)
[ "$fuzz" = 1 ] && later_builds+=(fuzz_build)
[ ${#later_builds[@]} -eq 0 ] || lane_start "${later_builds[@]}"

stage "Tests (build/)"
bash scripts/ctest-timed.sh build -j"$jobs" --timeout 600

if [ "$sanitizers" = 1 ]; then
  # Every suite runs here: each runs code of ours where a memory or undefined-
  # behaviour fault can hide. The Wine suites skip (they run the .exe files).
  stage "ASan and UBSan build (build-asan/): what the background had left"
  lane_await asan_build
  stage "Tests under ASan and UBSan (build-asan/)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    bash scripts/ctest-timed.sh build-asan -j"$jobs" --timeout 900

  stage "TSan build (build-tsan/): what the background had left"
  lane_await tsan_build
  # The patch tests of the engine run no thread of their own (the ASan stage has
  # them); under TSan their byte-by-byte pieces take minutes for nothing. The
  # keyring tests hand their secrets to GLib's D-Bus threads, whose locks TSan
  # cannot see in Debian's uninstrumented GLib (the ASan stage has them too).
  stage "Engine, checker and transfer tests under TSan (build-tsan/)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    bash scripts/ctest-timed.sh build-tsan -j"$jobs" --timeout 900 -L '^(engine|transfer)$' -E '^Patch\.|Keyring'
fi

if [ "$windows" = 1 ]; then
  # The Windows launcher, cross-built with mingw-w64 and tested under Wine. Its
  # libraries are built from Debian's sources and cached outside the tree.
  stage "Windows libraries and build (build-win/): what the background had left"
  lane_await windows_libraries
  lane_await windows_build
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

if [ "$fuzz" = 1 ]; then
  stage "Fuzz targets' build (build-fuzz/): what the background had left"
  lane_await fuzz_build
  stage "Fuzz targets (bounded; scripts/fuzz.sh)"
  bash scripts/fuzz.sh
fi

stage_end
echo "All tests passed."
