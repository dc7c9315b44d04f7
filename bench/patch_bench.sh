#!/usr/bin/env bash
# Patches against full objects, side by side in one run. Run by hand:
#   bench/patch_bench.sh [BUILD_DIR] [LEVEL...]
# A 200 MB file that compresses like game data, and its next version with 1% of
# its bytes changed in 2,000 scattered places and a 1 MB block inserted in the
# middle. Prints, per zstd level: the patch's share of the full bzip2 object and
# applying it against unpacking the full object (bench_patch); then publish's
# time with patches against without (--keep-patches 0), when publish knows them.
set -euo pipefail
BUILD=${1:-build}
shift || true
LEVELS=("$@")
[ ${#LEVELS[@]} -gt 0 ] || LEVELS=(3 9)
BENCH=$BUILD/bin/bench_patch
PUBLISH=$BUILD/bin/publish
[ -x "$BENCH" ] || { echo "no $BENCH (configure with -DLAUNCHER_BUILD_BENCH=ON, build bench_patch)" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/patch-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

echo "Making the two versions in $WORK"
# (No pipe that a reader closes early: it would fail under pipefail.)
head -c 150000000 /dev/urandom | base64 -w 76 >"$WORK/v1"
truncate -s 200000000 "$WORK/v1"
cp "$WORK/v1" "$WORK/v2"
for _ in $(seq 1 2000); do
  head -c 750 /dev/urandom | base64 -w 0 |
    dd of="$WORK/v2" bs=1 seek=$(( (RANDOM * 32768 + RANDOM) % 199999000 )) conv=notrunc status=none
done
{ head -c 100000000 "$WORK/v2"; head -c 750000 /dev/urandom | base64 -w 0; tail -c +100000001 "$WORK/v2"; } >"$WORK/v2.new"
mv "$WORK/v2.new" "$WORK/v2"
bzip2 -9 -c "$WORK/v2" >"$WORK/v2.bz2"
echo "load: $(uptime)"
"$BENCH" "$WORK/v1" "$WORK/v2" "$WORK/v2.bz2" "${LEVELS[@]}"
echo "load: $(uptime)"

if [ -x "$PUBLISH" ] && [[ "$("$PUBLISH" --help)" == *--keep-patches* ]]; then
  now() { date +%s.%N; }
  for mode in without with; do
    mkdir -p "$WORK/game-$mode"
    cp "$WORK/v1" "$WORK/game-$mode/pack.dat"
    keep=3; [ "$mode" = with ] || keep=0
    "$PUBLISH" --quiet --keep-patches "$keep" "$WORK/game-$mode" "$WORK/out-$mode" >/dev/null
    cp "$WORK/v2" "$WORK/game-$mode/pack.dat"
  done
  t=$(now); "$PUBLISH" --quiet --keep-patches 0 "$WORK/game-without" "$WORK/out-without" >/dev/null
  t_without=$(awk -v a="$(now)" -v b="$t" 'BEGIN { printf "%.2f", a - b }')
  t=$(now); "$PUBLISH" --quiet "$WORK/game-with" "$WORK/out-with" >/dev/null
  t_with=$(awk -v a="$(now)" -v b="$t" 'BEGIN { printf "%.2f", a - b }')
  echo "republish of the changed file: without patches $t_without s, with patches $t_with s" \
       "($(awk -v a="$t_with" -v b="$t_without" 'BEGIN { printf "%.2f", a / b }')x); load: $(uptime)"
fi
