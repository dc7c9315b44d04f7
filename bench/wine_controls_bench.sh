#!/usr/bin/env bash
# The two skinned controls' hot paths in both faces, side by side in one run:
# the Win32 face under Wine (bench_win32_controls.exe: a total progress bar
# paint and a Start button tick, composed and drawn with GDI into the repainted
# area, and the tick as it cost when it repainted the whole form) and the Qt face
# (bench_controls: composition of the same bar and tick). Run by hand:
#   bench/wine_controls_bench.sh BENCH_BUILD [WIN_BUILD]
# BENCH_BUILD: a Linux build configured with -DLAUNCHER_BUILD_BENCH=ON (Release);
# WIN_BUILD: the Windows build (default build-win, made by scripts/build-win.sh),
# which this turns the benchmarks on in. RUNS (default 3) alternating runs of each.
set -euo pipefail
BUILD=${1:?Linux build folder with the benchmarks}
HERE=$(cd "$(dirname "$0")/.." && pwd)
WIN_BUILD=${2:-$HERE/build-win}
RUNS=${RUNS:-3}
export WINEPREFIX=${WINEPREFIX:-$WIN_BUILD/wineprefix} WINEDEBUG=-all

cmake --build "$BUILD" --target bench_controls >/dev/null
cmake -S "$HERE" -B "$WIN_BUILD" -DLAUNCHER_BUILD_BENCH=ON >/dev/null
cmake --build "$WIN_BUILD" --target bench_win32_controls >/dev/null
wineserver -p60 >/dev/null 2>&1 || true

for run in $(seq 1 "$RUNS"); do
  echo "== run $run: Win32 face under Wine"
  wine "$WIN_BUILD/bin/bench_win32_controls.exe" </dev/null | tr -d '\r'
  echo "== run $run: Qt face"
  "$BUILD/bin/bench_controls" --benchmark_filter='ProgressBarPaint|ImageButtonTick' 2>/dev/null |
    awk '/^BM_/ { print $1, $2, $3 }'
done
wineserver -k 2>/dev/null || true
