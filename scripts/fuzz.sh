#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
#   scripts/fuzz.sh --build-only [BUILD_DIR]   (the test command builds them ahead)
# Defaults: 30 seconds, build-fuzz/ in the repository. Exits non-zero when a
# target finds a crash; the reproducer is left in BUILD_DIR/fuzz-work/.
# The time per target is SECONDS whatever the machine; the targets run one per
# core at a time.
set -euo pipefail

build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
  set -- 30 "$@"
fi
seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-fuzz}"
targets=(settings pngpack resourcetable bz2block manifest unpack)

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLAUNCHER_BUILD_FUZZ=ON -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
[ "$build_only" = 0 ] || exit 0

# The targets run side by side, one per core, each for its own SECONDS: the
# budget per target stays what it is, the stage takes a share of the sum.
run_target() {
  local t=$1 work="$build/fuzz-work/$1"
  mkdir -p "$work/corpus"
  # The committed seeds stay as they are; what the fuzzer adds goes to the work folder.
  cp -n "$root/fuzz/corpus/$t/"* "$work/corpus/" 2>/dev/null || true
  if (cd "$work" && "$build/bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 corpus) \
      >"$work/fuzz.log" 2>&1; then
    echo "== fuzz_$t for ${seconds}s: $(grep -m1 'stat::number_of_executed_units' "$work/fuzz.log" | awk '{print $2}') runs, nothing found"
  else
    tail -n 40 "$work/fuzz.log"
    echo "fuzz_$t found a problem; see $work" >&2
    return 1
  fi
}

status=0
pids=()
slots=$(nproc)
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
    sleep 1
  done
  run_target "$t" &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done
exit $status
