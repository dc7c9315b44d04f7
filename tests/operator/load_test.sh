#!/usr/bin/env bash
# Many players at once: PLAYERS launcher-cli processes (default 200), started in
# waves of WAVE (default 50) that run at the same time, each filling an empty
# folder from nginx with php-fpm on loopback. Every folder must end identical to
# the published tree, every launcher must exit 0 and nginx must log no failed
# request. Published without a store, so that every small file travels through
# the batch endpoint: prints its throughput and PHP's peak memory.
# Usage: load_test.sh PUBLISH_BINARY LAUNCHER_CLI_BINARY
set -uo pipefail
PUBLISH=$1
CLI=$2
PLAYERS=${PLAYERS:-200}
WAVE=${WAVE:-50}
# The pool the figures are measured with (docs/deploy.md quotes them).
CHILDREN=${CHILDREN:-8}
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/load-test.XXXXXX")
trap 'stop_servers; rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A small tree: every file travels in the one batch request of each player.
GAME=$WORK/game
OUT=$WORK/pub
mkdir -p "$GAME/data/maps" "$GAME/cfg" "$GAME/bin"
printf 'game executable' >"$GAME/bin/game.exe"
printf 'volume=5\n' >"$GAME/cfg/settings.ini"
for i in $(seq 1 40); do
  seq 1 $((i * 300)) >"$GAME/data/maps/map$i.dat"
done
head -c 200000 /dev/urandom >"$GAME/data/noise.bin"
"$PUBLISH" --quiet --no-store "$GAME" "$OUT" >/dev/null || { echo "publish failed" >&2; exit 1; }

# Every script run logs its peak memory.
PEAKS=$WORK/peaks.log
log_php_peaks "$PEAKS" "$WORK/probe.php"
start_nginx_fpm "$OUT" "$CHILDREN" || exit 1
ACCESS=$SERVER_WORK/logs/access.log
: >"$ACCESS"

started=$(date +%s.%N)
for ((first = 1; first <= PLAYERS; first += WAVE)); do
  pids=()
  last=$((first + WAVE - 1))
  ((last > PLAYERS)) && last=$PLAYERS
  for ((i = first; i <= last; i++)); do
    mkdir -p "$WORK/p/$i"
    timeout 300 "$CLI" --base-address "$SERVER_URL" --game-path bin/game.exe --dir "$WORK/p/$i" \
      >"$WORK/p/$i.out" 2>&1 &
    pids+=("$!")
  done
  for ((i = first; i <= last; i++)); do
    wait "${pids[$((i - first))]}" || fail "player $i: exit $? $(tail -3 "$WORK/p/$i.out")"
  done
done
finished=$(date +%s.%N)

for ((i = 1; i <= PLAYERS; i++)); do
  diff -r $(own_file_excludes "$CLI") "$GAME" "$WORK/p/$i" >"$WORK/diff.out" 2>&1 ||
    fail "player $i differs: $(head -3 "$WORK/diff.out")"
done

# The combined log format: "request" status bytes.
requests=$(wc -l <"$ACCESS")
bad=$(awk '$9 != 200' "$ACCESS" | wc -l)
[ "$bad" -eq 0 ] || fail "$bad of $requests requests failed: $(awk '$9 != 200' "$ACCESS" | head -3)"
batches=$(grep -c '"POST /download.php' "$ACCESS")
[ "$batches" -eq "$PLAYERS" ] || fail "$batches batch requests for $PLAYERS players"
batch_bytes=$(awk '/"POST \/download.php/ { s += $10 } END { print s + 0 }' "$ACCESS")
batch_time=$(awk '/"POST \/download.php/ { s += $NF } END { print s + 0 }' "$ACCESS")

# The pool's peak: PHP's own per request, and each worker process's resident peak.
php_peak=$(sort -n "$PEAKS" | tail -1)
worker_rss=0
for pid in $(pgrep -P "$(cat "$SERVER_WORK/php-fpm.pid")"); do
  kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
  ((${kb:-0} > worker_rss)) && worker_rss=${kb:-0}
done

awk -v n="$PLAYERS" -v w="$WAVE" -v c="$CHILDREN" -v b="$batches" -v by="$batch_bytes" \
  -v bt="$batch_time" -v t0="$started" -v t1="$finished" -v pp="${php_peak:-0}" -v rss="$worker_rss" 'BEGIN {
  t = t1 - t0
  printf "load: %d players in waves of %d, %d php-fpm workers (pm = static), %.1f s\n", n, w, c, t
  printf "load: download.php answered %d batches of %.0f KB, %.1f batches/s, %.1f MB/s, %.0f ms per batch on average\n",
    b, by / b / 1000, b / t, by / t / 1e6, bt / b * 1000
  printf "load: PHP peak memory per request %.1f MB; largest php-fpm worker resident peak %.1f MB\n", pp / 1048576, rss / 1024
}'

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "load ($PLAYERS players): all checks passed"
