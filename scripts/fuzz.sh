#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
# Defaults: 30 seconds, build-fuzz/ in the repository. Exits non-zero when a
# target finds a crash; the reproducer is left in BUILD_DIR/fuzz-work/.
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${2:-$root/build-fuzz}"
targets=(settings pngpack resourcetable bz2block manifest unpack)

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLAUNCHER_BUILD_FUZZ=ON -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus"
  # The committed seeds stay as they are; what the fuzzer adds goes to the work folder.
  cp -n "$root/fuzz/corpus/$t/"* "$work/corpus/" 2>/dev/null || true
  echo "== fuzz_$t for ${seconds}s"
  if ! (cd "$work" && "$build/bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 corpus); then
    echo "fuzz_$t found a problem; see $work" >&2
    status=1
  fi
done
exit $status
