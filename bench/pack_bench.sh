#!/usr/bin/env bash
# Packs against one request per object, run by hand, side by side in one run:
# nginx on loopback serves the same game published with packs and with
# --no-packs, each over plain http:// (HTTP/1.1 with keep-alive, as a plain
# origin, many proxies and CDN origin pulls speak) and over TLS with HTTP/2,
# each behind tests/tools' latency_proxy (40 ms round trip, one shared link of
# 50 Mbit/s; far_link.sh: needs root).
#   bench/pack_bench.sh BUILD_DIR
# GAME=DIR: the game folder to publish (a real one of thousands of small files,
# such as what a game's data package installs); without it a made-up one of
# FILES (4000) files of mixed sizes. It prints for each of the four servers a
# fresh install's seconds, requests and bytes (and, where Debian's apache2 is
# installed, Apache over plain http:// with the packs, as docs/deploy.md has
# an operator serve them), requests per GB and the ratio of
# its time to what the link needs for its bytes; then a fresh install on
# loopback (HTTP/1.1, no proxy) against single-core `bzip2 -d` of the same
# objects; then an update of a tenth of the small files over the far HTTP/1.1
# link: its requests and bytes against the new objects' bytes.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
WORK=${WORK:-/tmp/pack-bench}
source "$(dirname "$0")/far_link.sh"

# The game, copied afresh (the update changes it), or made up.
rm -rf "$WORK/game" "$WORK/packs" "$WORK/nopacks" "$WORK"/player*
if [ -n "${GAME:-}" ]; then
  cp -r "$GAME" "$WORK/game"
  # A data package may link to files of packages not installed: such links cannot be published.
  find "$WORK/game" -xtype l -delete
else
  mkdir -p "$WORK/game"
  php -r '
    [$dir, $n] = [$argv[1], (int)$argv[2]];
    mt_srand(5);
    for ($i = 0; $i < $n; $i++) {
      $folder = sprintf("%s/d%02d", $dir, $i % 60);
      if (!is_dir($folder)) mkdir($folder, 0755, true);
      $size = (int)exp(mt_rand(700, 1200) / 100);   // 1 KB to 160 KB, most of them small
      $body = $i % 3 ? random_bytes($size) : str_repeat("line $i of the level data\n", max(1, intdiv($size, 25)));
      file_put_contents(sprintf("%s/f%05d.dat", $folder, $i), $body);
    }' "$WORK/game" "${FILES:-4000}"
fi

publish_both() {
  "$PUBLISH" --quiet --no-cache "$WORK/game" "$WORK/packs" >/dev/null
  "$PUBLISH" --quiet --no-cache --no-packs "$WORK/game" "$WORK/nopacks" >/dev/null
}

write_bench_conf() { # PACKS_H1 PACKS_H2 NOPACKS_H1 NOPACKS_H2 (ports)
  nginx_http_head
  cat <<EOF
    ssl_certificate $WORK/server.pem;
    ssl_certificate_key $WORK/server.key;
    server { listen 127.0.0.1:$NGINX_PORT; return 404; }
    server { listen 127.0.0.1:$1; root $WORK/packs; }
    server { listen 127.0.0.1:$2 ssl http2; root $WORK/packs; }
    server { listen 127.0.0.1:$3; root $WORK/nopacks; }
    server { listen 127.0.0.1:$4 ssl http2; root $WORK/nopacks; }
}
EOF
}

# Apache (Debian's apache2, the event MPM, keep-alive on) serving the packs on PORT.
start_apache() { # PORT -> APACHE_LOG
  local dir=$WORK/apache modules=/usr/lib/apache2/modules
  rm -rf "$dir"; mkdir -p "$dir"
  cat >"$dir/apache2.conf" <<EOF
ServerName 127.0.0.1
Listen 127.0.0.1:$1
PidFile $dir/apache2.pid
ErrorLog $dir/error.log
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
User www-data
Group www-data
KeepAlive On
MaxKeepAliveRequests 0
LogFormat "%a \"%r\" %>s %B %H %k" bytes
CustomLog $dir/access.log bytes
DocumentRoot $WORK/packs
<Directory $WORK/packs>
    Require all granted
</Directory>
EOF
  /usr/sbin/apache2 -f "$dir/apache2.conf" -DFOREGROUND & SERVER_PIDS+=("$!")
  wait_for_url "http://127.0.0.1:$1/"
  APACHE_LOG=$dir/access.log
}

NAMES=(packs-http1.1 packs-http2 nopacks-http1.1 nopacks-http2)
[ -x /usr/sbin/apache2 ] && NAMES+=(packs-apache-http1.1)
declare -A URL DIRECT LOG
serve() {
  stop_servers
  local ports=() i schemes=(http https http https http)
  for i in "${!NAMES[@]}"; do ports+=("$(free_port)"); done
  launch_nginx write_bench_conf "${ports[@]:0:4}"
  [ ${#NAMES[@]} -gt 4 ] && start_apache "${ports[4]}"
  for i in "${!NAMES[@]}"; do
    "$PROXY" "${ports[$i]}" --rtt-ms 40 --rate "$RATE" >"$WORK/proxy$i" & SERVER_PIDS+=("$!")
  done
  sleep 0.5
  for i in "${!NAMES[@]}"; do
    URL[${NAMES[$i]}]="${schemes[$i]}://127.0.0.1:$(head -1 "$WORK/proxy$i")/"
    DIRECT[${NAMES[$i]}]="${schemes[$i]}://127.0.0.1:${ports[$i]}/"
    LOG[${NAMES[$i]}]=$NGINX_WORK/logs/access.log
  done
  [ ${#NAMES[@]} -le 4 ] || LOG[packs-apache-http1.1]=$APACHE_LOG
}

# One run into the folder (kept: an update runs over it); prints its seconds.
run_cli() { # URL FOLDER
  mkdir -p "$2"
  local start end
  start=$(date +%s.%N)
  bench_cli --base-address "$1" --game-path game.exe --dir "$2" >/dev/null 2>&1 ||
    echo "warning: the run from $1 did not end complete" >&2
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

log_lines() { wc -l <"${LOG[$1]}"; } # NAME
seen() { # NAME LINES_BEFORE -> "REQUESTS BYTES" since then
  tail -n +$(($2 + 1)) "${LOG[$1]}" | sed -E 's/^[^"]*"[^"]*" //' |
    awk '{ n++; s += $2 } END { printf "%d %d", n, s }'
}
# Object name and size of every entry of a manifest.
objects() { sed -nE 's/.* size="([0-9]+)".* object="([0-9a-f]{64})".*/\2 \1/p' "$1" | sort -u; }

publish_both
serve
echo "# $(date -u +%FT%TZ), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# game: $(find "$WORK/game" -type f | wc -l) files, $(du -sb "$WORK/game" | cut -f1) bytes"

for name in "${NAMES[@]}"; do
  before=$(log_lines "$name")
  t=$(run_cli "${URL[$name]}" "$WORK/player-$name")
  read -r n bytes <<<"$(seen "$name" "$before")"
  diff -rq --exclude='*.dat' "$WORK/game" "$WORK/player-$name" >/dev/null ||
    echo "warning: $name: the install differs from the game" >&2
  awk -v name="$name" -v t="$t" -v n="$n" -v b="$bytes" -v r="$RATE" 'BEGIN {
    printf "%s: install %.2f s, %d requests, %d bytes, %.0f requests per GB, time / link time %.2f\n",
      name, t, n, b, n / (b / 1e9), t / (b / r) }'
done

# Loopback: the install against decompressing its objects on one core.
t=$(run_cli "${DIRECT[packs-http1.1]}" "$WORK/player-loopback")
start=$(date +%s.%N)
find "$WORK/packs" -name '*.bz2' -not -path '*/store/*' -print0 | xargs -0 cat | bzip2 -dc >/dev/null 2>&1 || true
end=$(date +%s.%N)
awk -v t="$t" -v a="$start" -v b="$end" 'BEGIN {
  printf "loopback (packs, HTTP/1.1): install %.2f s, bzip2 -d of its objects %.2f s, ratio %.2f\n", t, b - a, t / (b - a) }'

# An update of a tenth of the small files, over the far HTTP/1.1 link, onto the installs above.
objects "$WORK/packs/files.xml" >"$WORK/objects-before"
find "$WORK/game" -type f -size -1024k | sort | awk 'NR % 10 == 0' | while read -r f; do
  printf 'changed for the update\n' >>"$f"
done
publish_both
objects "$WORK/packs/files.xml" >"$WORK/objects-after"
newbytes=$(comm -13 "$WORK/objects-before" "$WORK/objects-after" | awk '{ s += $2 } END { print s + 0 }')
manifest=$(stat -c %s "$WORK/packs/files.xml")
for name in packs-http1.1 nopacks-http1.1; do
  before=$(log_lines "$name")
  t=$(run_cli "${URL[$name]}" "$WORK/player-$name")
  read -r n bytes <<<"$(seen "$name" "$before")"
  diff -rq --exclude='*.dat' "$WORK/game" "$WORK/player-$name" >/dev/null ||
    echo "warning: $name: the update differs from the game" >&2
  awk -v name="$name" -v t="$t" -v n="$n" -v b="$bytes" -v o="$newbytes" -v m="$manifest" 'BEGIN {
    printf "%s: update %.2f s, %d requests, %d bytes; new objects %d bytes: bytes / new objects %.3f (without the manifest of %d bytes %.3f)\n",
      name, t, n, b, o, b / o, m, (b - m) / o }'
done
