#!/usr/bin/env bash
# The player's speed limit (launcher-cli --max-speed), run by hand: nginx on
# loopback serves TOTAL_MB (48) MiB three times, as one object that travels alone, as 384
# small objects that come from the store many at a time, and as the same 384
# in batches from download.php (php-fpm; published without a store), and each is
# installed into a fresh folder with no limit and with each limit in RATES.
# Printed per run: the time taken against the time the limit allows (the bytes /
# the limit), and the highest rate over any WINDOW (10) seconds after the first
# second (bytes received on the launcher's connections, sampled four times a
# second) against the limit.
#   bench/speed_limit_bench.sh BUILD_DIR
#   RATES="1M 4M"   the limits, as launcher-cli takes them
#   SAMPLES=DIR     keeps each run's samples there (seconds from its start, bytes)
#   KINDS="one many batch"   which of the three to run
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
CLI=$BUILD/bin/launcher-cli
PUBLISH=$BUILD/bin/publish
HERE=$(cd "$(dirname "$0")/.." && pwd)
source "$HERE/tests/operator/lib.sh"
WORK=$(mktemp -d /tmp/speed-bench.XXXXXX)
trap 'stop_servers; kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
RATES=${RATES:-"1M 4M"}
TOTAL=$((${TOTAL_MB:-48} * 1024 * 1024))
WINDOW=${WINDOW:-10}

mkdir -p "$WORK/one/bin" "$WORK/many/bin/data"
head -c "$TOTAL" /dev/urandom >"$WORK/one/bin/world.pak"
for i in $(seq 1 384); do head -c $((TOTAL / 384)) /dev/urandom >"$WORK/many/bin/data/f$i.bin"; done
"$PUBLISH" --quiet "$WORK/one" "$WORK/one-out" >/dev/null
"$PUBLISH" --quiet "$WORK/many" "$WORK/many-out" >/dev/null
"$PUBLISH" --quiet --no-store "$WORK/many" "$WORK/batch-out" >/dev/null
start_nginx_static "$WORK/one-out"; ONE_URL=$STATIC_URL
start_nginx_static "$WORK/many-out"; MANY_URL=$STATIC_URL
start_nginx_fpm "$WORK/batch-out"; BATCH_URL=$SERVER_URL

bytes() { [ "$1" = 0 ] && echo 0 || numfmt --from=iec "$1"; }

# Samples four times a second, until the file STOP appears, the bytes received
# so far on the launcher's connections to PORT (ss; a connection's count goes
# with it when it closes, so the peak is, if anything, understated).
sample() {
  local port=$1 out=$2 stop=$3 gone=0 last=0 now
  while [ ! -e "$stop" ]; do
    now=$(ss -tinH "dport = :$port" | grep -o 'bytes_received:[0-9]*' | cut -d: -f2 | paste -sd+ | bc || true)
    now=${now:-0}
    # A closed connection's bytes stay counted.
    [ "$now" -lt "$last" ] && gone=$((gone + last - now))
    last=$now
    printf '%s %s\n' "$(date +%s.%N)" "$((gone + now))" >>"$out"
    sleep 0.25
  done
}

run() { # NAME URL RATE
  local name=$1 url=$2 rate=$3 dir="$WORK/p-$1-$3" start end
  mkdir -p "$dir"
  rm -f "$WORK/stop" "$WORK/samples"
  local port=${url##*:}
  sample "${port%/}" "$WORK/samples" "$WORK/stop" &
  local sampler=$!
  start=$(date +%s.%N)
  "$CLI" --base-address "$url" --game-path 'bin\game' --dir "$dir" --max-speed "$rate" >/dev/null
  end=$(date +%s.%N)
  touch "$WORK/stop"; wait "$sampler"
  [ -z "${SAMPLES:-}" ] || { mkdir -p "$SAMPLES"; awk -v s="$start" '{ printf "%.2f %d\n", $1 - s, $2 }' "$WORK/samples" >"$SAMPLES/$name-$rate"; }
  local limit; limit=$(bytes "$rate")
  awk -v name="$name" -v rate="$rate" -v limit="$limit" -v total="$TOTAL" -v start="$start" -v end="$end" -v window="$WINDOW" '
    { t[NR] = $1; b[NR] = $2 }
    END {
      best = 0
      for (i = 1; i <= NR; i++) {
        if (t[i] < start + 1) continue
        for (j = i + 1; j <= NR; j++)
          if (t[j] - t[i] >= window) { r = (b[j] - b[i]) / (t[j] - t[i]); if (r > best) best = r; break }
      }
      took = end - start
      if (limit > 0)
        printf "%-5s limit %-3s  took %6.2f s, the limit allows %6.2f s (%.3fx)  highest %d s rate %.3fx the limit\n",
               name, rate, took, total / limit, took / (total / limit), window, best / limit
      else
        printf "%-5s no limit   took %6.2f s\n", name, took
    }' "$WORK/samples"
}

for name in ${KINDS:-one many batch}; do
  case $name in one) url=$ONE_URL ;; many) url=$MANY_URL ;; batch) url=$BATCH_URL ;; esac
  run "$name" "$url" 0
  for rate in $RATES; do run "$name" "$url" "$rate"; done
done
