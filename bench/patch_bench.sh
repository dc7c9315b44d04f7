#!/usr/bin/env bash
# Patches against full objects, side by side in one run. Run by hand:
#   bench/patch_bench.sh [BUILD_DIR] [LEVEL...]
# A 200 MB file that compresses like game data, and its next version with 1% of
# its bytes changed in 2,000 scattered places and a 1 MB block inserted in the
# middle. Prints, per zstd level: the patch's share of the full bzip2 object and
# applying it against unpacking the full object (bench_patch); then publish's
# time with patches against without (--keep-patches 0), when publish knows them;
# then, when launcher-cli is built and nginx with php-fpm is there, a player at
# the first version updating to the second from each of the two published
# folders (quick check): the bytes the server sent, the run's time and its peak
# memory (its own, and resident with the mapped files' pages), in ROUNDS
# alternating rounds (default 2).
set -euo pipefail
BUILD=${1:-build}
shift || true
LEVELS=("$@")
[ ${#LEVELS[@]} -gt 0 ] || LEVELS=(3 9)
BENCH=$BUILD/bin/bench_patch
PUBLISH=$BUILD/bin/publish
CLI=$BUILD/bin/launcher-cli
[ -x "$BENCH" ] || { echo "no $BENCH (configure with -DLAUNCHER_BUILD_BENCH=ON, build bench_patch)" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/patch-bench.XXXXXX")
source "$(dirname "$0")/../tests/operator/lib.sh"
trap 'stop_servers; rm -rf "$WORK"' EXIT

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
    cp "$WORK/out-$mode/files.xml" "$WORK/files-v1-$mode.xml"
    cp "$WORK/v2" "$WORK/game-$mode/pack.dat"
  done
  t=$(now); "$PUBLISH" --quiet --keep-patches 0 "$WORK/game-without" "$WORK/out-without" >/dev/null
  t_without=$(awk -v a="$(now)" -v b="$t" 'BEGIN { printf "%.2f", a - b }')
  t=$(now); "$PUBLISH" --quiet "$WORK/game-with" "$WORK/out-with" >/dev/null
  t_with=$(awk -v a="$(now)" -v b="$t" 'BEGIN { printf "%.2f", a - b }')
  echo "republish of the changed file: without patches $t_without s, with patches $t_with s" \
       "($(awk -v a="$t_with" -v b="$t_without" 'BEGIN { printf "%.2f", a / b }')x); load: $(uptime)"
fi

if [ -x "$CLI" ] && [ -d "$WORK/out-with" ] && php_fpm_binary >/dev/null && nginx_binary >/dev/null; then
  # A player at the first version: its file and the time stamp of that publish in data.dat.
  player() { # mode
    local p=$WORK/player-$1
    rm -rf "$p"; mkdir -p "$p"
    cp "$WORK/v1" "$p/pack.dat"
    python3 - "$WORK/files-v1-$1.xml" "$p/data.dat" <<'PY'
import re, struct, sys
stamp = re.search(r'path="pack.dat"[^>]*timestamp="([0-9A-Fa-f]+)"', open(sys.argv[1]).read()).group(1)
open(sys.argv[2], 'wb').write(struct.pack('<Q', int(stamp, 16)))
PY
  }
  declare -A bytes seconds rss
  for round in $(seq 1 "${ROUNDS:-2}"); do
    for mode in without with; do
      player "$mode"
      start_nginx_fpm "$WORK/out-$mode" 2 || exit 1
      t=$(now)
      "$CLI" --base-address "$SERVER_URL" --game-path game.exe --dir "$WORK/player-$mode" >/dev/null 2>&1 &
      pid=$!
      # Peak memory of its own (anonymous; mapped files' pages are the system's to drop)
      # and peak resident set (with the mapped pages it touched), sampled while it runs.
      anon_peak=0 hwm=0
      while kill -0 "$pid" 2>/dev/null; do
        read -r a h < <(awk '/^RssAnon:/ { a = $2 } /^VmHWM:/ { h = $2 } END { print a + 0, h + 0 }' \
                          "/proc/$pid/status" 2>/dev/null || echo "0 0")
        [ "${a:-0}" -gt "$anon_peak" ] && anon_peak=$a
        [ "${h:-0}" -gt "$hwm" ] && hwm=$h
        sleep 0.05
      done
      wait "$pid" || echo "launcher-cli failed ($mode)" >&2
      seconds[$mode,$round]=$(awk -v a="$(now)" -v b="$t" 'BEGIN { printf "%.2f", a - b }')
      cmp -s "$WORK/v2" "$WORK/player-$mode/pack.dat" || echo "the $mode player did not end at the second version" >&2
      # Body bytes of everything but the manifest.
      bytes[$mode,$round]=$(awk '$7 != "/files.xml" { s += $10 } END { print s + 0 }' "$SERVER_WORK/logs/access.log")
      rss[$mode,$round]="$anon_peak KB own, $hwm KB resident"
      stop_servers
    done
    echo "update v1 -> v2, round $round: without patches ${bytes[without,$round]} bytes, ${seconds[without,$round]} s," \
         "peak ${rss[without,$round]}; with patches ${bytes[with,$round]} bytes, ${seconds[with,$round]} s," \
         "peak ${rss[with,$round]}; bytes $(awk -v a="${bytes[with,$round]}" -v b="${bytes[without,$round]}" \
         'BEGIN { printf "%.3f", a / b }')x, time $(awk -v a="${seconds[with,$round]}" -v b="${seconds[without,$round]}" \
         'BEGIN { printf "%.2f", a / b }')x; load: $(uptime)"
  done
fi
