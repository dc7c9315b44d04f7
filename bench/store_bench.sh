#!/usr/bin/env bash
# The store against download.php over a far link, run by hand, side by side in one
# run: nginx with TLS and HTTP/2 on loopback serves the same tree twice (published
# with its store, and without one for download.php with php-fpm), each behind
# tests/tools' latency_proxy (40 ms round trip; for the large tree also a shared
# 50 Mbit/s link). launcher-cli trusts the benchmark's own certificate authority
# inside a mount namespace, where it stands in for the system's bundle (needs root).
#   bench/store_bench.sh BUILD_DIR [small|large]...
# small: a fresh install of SMALL_FILES (5000) small files, RUNS (3) alternating runs.
# large: a fresh install of LARGE_MB (300) MB in LARGE_FILES (3000) files over 50 Mbit/s.
# For the origin's bytes with 20 launchers behind a cache, run
#   PLAYERS=20 tests/operator/store_test.sh BUILD_DIR/bin/publish BUILD_DIR/bin/launcher-cli
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd); shift
WORK=${WORK:-/tmp/store-bench}
source "$(dirname "$0")/far_link.sh"

# Both trees on one nginx: the store's on one port, download.php's on another, TLS and HTTP/2 on both.
write_bench_conf() {
  local store_out=$1 batch_out=$2 store_port=$3 batch_port=$4
  nginx_http_head
  cat <<EOF
    ssl_certificate $WORK/server.pem;
    ssl_certificate_key $WORK/server.key;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        return 404;
    }
    server {
        listen 127.0.0.1:$store_port ssl http2;
        root $store_out;
    }
    server {
        listen 127.0.0.1:$batch_port ssl http2;
        root $batch_out;
$(download_php_location)
    }
}
EOF
}

# php-fpm for download.php (the nginx that start_nginx_fpm starts is left alone).
serve() { # STORE_OUT BATCH_OUT RATE(0: none) -> STORE_URL BATCH_URL, NGINX_WORK
  stop_servers
  start_nginx_fpm "$2" 8 >/dev/null
  local store_port batch_port
  store_port=$(free_port); batch_port=$(free_port)
  launch_nginx write_bench_conf "$1" "$2" "$store_port" "$batch_port"
  local rate_args=()
  [ "$3" -gt 0 ] && rate_args=(--rate "$3")
  "$PROXY" "$store_port" --rtt-ms 40 "${rate_args[@]}" >"$WORK/proxy1" & SERVER_PIDS+=("$!")
  "$PROXY" "$batch_port" --rtt-ms 40 "${rate_args[@]}" >"$WORK/proxy2" & SERVER_PIDS+=("$!")
  sleep 0.5
  STORE_URL="https://127.0.0.1:$(head -1 "$WORK/proxy1")/"
  BATCH_URL="https://127.0.0.1:$(head -1 "$WORK/proxy2")/"
}

# One fresh install into a new folder; prints its seconds.
install() { # URL
  rm -rf "$WORK/player"
  mkdir -p "$WORK/player"
  local start end
  start=$(date +%s.%N)
  bench_cli --base-address "$1" --game-path game.exe --dir "$WORK/player" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

requests_and_bytes() { # LOG_LINES_BEFORE -> "N requests, B bytes" since then
  tail -n +$(($1 + 1)) "$NGINX_WORK/logs/access.log" | sed -E 's/^[^"]*"[^"]*" //' |
    awk '{ n++; s += $2 } END { printf "%d requests, %d bytes", n, s }'
}

compare() { # NAME RATE
  local name=$1 rate=$2 runs=${RUNS:-3} i t before store_times=() batch_times=() store_seen batch_seen
  serve "$WORK/$name/store" "$WORK/$name/batch" "$rate"
  for ((i = 0; i < runs; i++)); do
    before=$(wc -l <"$NGINX_WORK/logs/access.log")
    t=$(install "$STORE_URL"); store_times+=("$t")
    store_seen=$(requests_and_bytes "$before")
    diff -rq $(own_file_excludes "$CLI") "$WORK/$name/game" "$WORK/player" >/dev/null ||
      echo "warning: the store install differs" >&2
    before=$(wc -l <"$NGINX_WORK/logs/access.log")
    t=$(install "$BATCH_URL"); batch_times+=("$t")
    batch_seen=$(requests_and_bytes "$before")
  done
  grep -q 'HTTP/2.0' "$NGINX_WORK/logs/access.log" || echo "warning: no HTTP/2 request in the log" >&2
  local s b
  s=$(printf '%s\n' "${store_times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  b=$(printf '%s\n' "${batch_times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "$name: store ${store_times[*]} s (median $s; $store_seen)"
  echo "$name: download.php ${batch_times[*]} s (median $b; $batch_seen)"
  echo "$name: store / download.php = $(awk -v a="$s" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
  if [ "$rate" -gt 0 ]; then
    local bytes
    bytes=$(echo "$store_seen" | sed -E 's/.* ([0-9]+) bytes/\1/')
    echo "$name: the link needs $(awk -v n="$bytes" -v r="$rate" 'BEGIN { printf "%.1f", n / r }') s for the store's bytes;" \
      "store / link time = $(awk -v a="$s" -v n="$bytes" -v r="$rate" 'BEGIN { printf "%.2f", a / (n / r) }')"
    bytes=$(echo "$batch_seen" | sed -E 's/.* ([0-9]+) bytes/\1/')
    echo "$name: download.php / link time = $(awk -v a="$b" -v n="$bytes" -v r="$rate" 'BEGIN { printf "%.2f", a / (n / r) }')"
  fi
}

prepare() { # NAME FILES BYTES_EACH COMPRESSIBLE
  local d=$WORK/$1
  [ -f "$d/done" ] && return
  rm -rf "$d"
  mkdir -p "$d/game"
  php -r '
    [$dir, $n, $size, $text] = [$argv[1], (int)$argv[2], (int)$argv[3], $argv[4] === "1"];
    mt_srand(3);
    for ($i = 0; $i < $n; $i++) {
      $folder = sprintf("%s/d%02d", $dir, $i % 100);
      if (!is_dir($folder)) mkdir($folder, 0755, true);
      $body = $text ? str_repeat("line $i of the game data\n", max(1, intdiv(mt_rand($size / 2, $size * 3 / 2), 25)))
                    : random_bytes($size);
      file_put_contents(sprintf("%s/f%05d.bin", $folder, $i), $body);
    }' "$d/game" "$2" "$3" "$4"
  "$PUBLISH" --quiet "$d/game" "$d/store" >/dev/null
  "$PUBLISH" --quiet --no-store "$d/game" "$d/batch" >/dev/null
  touch "$d/done"
}

[ $# -gt 0 ] || set -- small large
for what in "$@"; do
  case $what in
    small) prepare small "${SMALL_FILES:-5000}" 2000 1; compare small 0 ;;
    large) prepare large "${LARGE_FILES:-3000}" $((${LARGE_MB:-300} * 1000000 / ${LARGE_FILES:-3000})) 0; compare large "$RATE" ;;
    *) echo "unknown benchmark $what" >&2; exit 2 ;;
  esac
done
