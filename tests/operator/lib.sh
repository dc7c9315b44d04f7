# Shared by the operator tests and the demo: loopback web servers serving a
# published folder with download.php. Source it; it keeps its state in
# variables and stops what it started with stop_servers (call it from a trap).
#
#   start_php_builtin OUT_DIR      PHP's built-in server
#   start_nginx_fpm   OUT_DIR      nginx and php-fpm with a configuration written
#                                  into $SERVER_WORK (a temporary folder)
# Both set SERVER_PORT and SERVER_URL (ending in "/") and copy download.php into
# OUT_DIR unless it is already there. When PHP_PREPEND names a PHP file, both run
# it before every script (auto_prepend_file): tests hook measurements in there.

SERVER_PIDS=()
SERVER_WORK=""
NGINX_DIRS=()
LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DOWNLOAD_PHP="${DOWNLOAD_PHP:-$LIB_DIR/../../server/download.php}"

# A port the kernel just handed out on 127.0.0.1 and released.
free_port() {
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false);
          echo substr($n, strrpos($n, ":") + 1);'
}

# Waits until URL answers (any HTTP status), at most 20 seconds.
wait_for_url() {
  local url=$1 i
  for ((i = 0; i < 200; i++)); do
    if curl -s -o /dev/null --max-time 2 "$url"; then return 0; fi
    sleep 0.1
  done
  echo "server at $url did not come up" >&2
  return 1
}

install_download_php() {
  local out=$1
  [ -f "$out/download.php" ] || cp "$DOWNLOAD_PHP" "$out/download.php"
}

start_php_builtin() {
  local out=$1 log=${2:-/dev/null} attempt
  install_download_php "$out"
  for attempt in 1 2 3; do
    SERVER_PORT=$(free_port)
    # A small memory limit shows that objects are streamed, not loaded whole.
    php -d memory_limit=16M -d post_max_size=4M ${PHP_PREPEND:+-d "auto_prepend_file=$PHP_PREPEND"} \
      -S "127.0.0.1:$SERVER_PORT" -t "$out" >>"$log" 2>&1 &
    local pid=$!
    SERVER_PIDS+=("$pid")
    SERVER_URL="http://127.0.0.1:$SERVER_PORT/"
    if wait_for_url "${SERVER_URL}files.xml" && kill -0 "$pid" 2>/dev/null; then return 0; fi
    kill "$pid" 2>/dev/null || true
  done
  return 1
}

php_fpm_binary() {
  local b
  for b in php-fpm php-fpm8.4 php-fpm8.3 php-fpm8.2 /usr/sbin/php-fpm8.2 /usr/sbin/php-fpm*; do
    if command -v "$b" >/dev/null 2>&1; then command -v "$b"; return 0; fi
  done
  return 1
}

nginx_binary() {
  command -v nginx 2>/dev/null || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; }
}

start_nginx_fpm() {
  local out=$1 children=${2:-8}
  install_download_php "$out"
  local fpm nginx
  fpm=$(php_fpm_binary) || { echo "php-fpm is not installed" >&2; return 1; }
  nginx=$(nginx_binary) || { echo "nginx is not installed" >&2; return 1; }
  SERVER_WORK=$(mktemp -d "${TMPDIR:-/tmp}/operator-server.XXXXXX")
  mkdir -p "$SERVER_WORK/tmp" "$SERVER_WORK/logs"
  local root_user="" pool_user=""
  if [ "$(id -u)" -eq 0 ]; then
    root_user="user root;"
    pool_user="user = root"
  fi

  cat >"$SERVER_WORK/php-fpm.conf" <<EOF
[global]
pid = $SERVER_WORK/php-fpm.pid
error_log = $SERVER_WORK/logs/php-fpm.log
daemonize = no

[launcher]
$pool_user
listen = $SERVER_WORK/php-fpm.sock
listen.mode = 0600
pm = static
pm.max_children = $children
catch_workers_output = yes
php_admin_value[memory_limit] = 16M
php_admin_value[post_max_size] = 4M
${PHP_PREPEND:+php_admin_value[auto_prepend_file] = $PHP_PREPEND}
EOF
  "$fpm" -R -y "$SERVER_WORK/php-fpm.conf" >>"$SERVER_WORK/logs/php-fpm.out" 2>&1 &
  SERVER_PIDS+=("$!")

  local attempt
  for attempt in 1 2 3; do
    SERVER_PORT=$(free_port)
    write_nginx_conf "$out" >"$SERVER_WORK/nginx.conf"
    "$nginx" -p "$SERVER_WORK" -c "$SERVER_WORK/nginx.conf" -e "$SERVER_WORK/logs/error.log" \
      >>"$SERVER_WORK/logs/nginx.out" 2>&1 &
    local pid=$!
    SERVER_PIDS+=("$pid")
    SERVER_URL="http://127.0.0.1:$SERVER_PORT/"
    if wait_for_url "${SERVER_URL}files.xml" && kill -0 "$pid" 2>/dev/null; then
      # php-fpm may still be starting: wait for its socket.
      local i
      for ((i = 0; i < 100; i++)); do
        [ -S "$SERVER_WORK/php-fpm.sock" ] && return 0
        sleep 0.1
      done
      echo "php-fpm did not come up:" >&2
      cat "$SERVER_WORK/logs/php-fpm.log" "$SERVER_WORK/logs/php-fpm.out" >&2 2>/dev/null
      return 1
    fi
    kill "$pid" 2>/dev/null || true
  done
  cat "$SERVER_WORK/logs/error.log" "$SERVER_WORK/logs/nginx.out" >&2 2>/dev/null
  return 1
}

# nginx's location of download.php, passed to the php-fpm of start_nginx_fpm.
download_php_location() {
  cat <<EOF
        location = /download.php {
            fastcgi_pass unix:$SERVER_WORK/php-fpm.sock;
            fastcgi_param SCRIPT_FILENAME \$document_root/download.php;
            fastcgi_param REQUEST_METHOD \$request_method;
            fastcgi_param CONTENT_TYPE \$content_type;
            fastcgi_param CONTENT_LENGTH \$content_length;
            fastcgi_param QUERY_STRING \$query_string;
            fastcgi_param SERVER_PROTOCOL \$server_protocol;
            client_max_body_size 16m;
        }
EOF
}

# The configuration docs/deploy.md describes, with every path in the test's folder.
write_nginx_conf() {
  local out=$1
  cat <<EOF
daemon off;
master_process on;
worker_processes 2;
pid $SERVER_WORK/nginx.pid;
$root_user
error_log $SERVER_WORK/logs/error.log;
events { worker_connections 512; }
http {
    # The combined format and the request's duration.
    log_format timed '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent '
                     '"\$http_referer" "\$http_user_agent" \$request_time';
    access_log $SERVER_WORK/logs/access.log timed;
    client_body_temp_path $SERVER_WORK/tmp/body;
    proxy_temp_path $SERVER_WORK/tmp/proxy;
    fastcgi_temp_path $SERVER_WORK/tmp/fastcgi;
    uwsgi_temp_path $SERVER_WORK/tmp/uwsgi;
    scgi_temp_path $SERVER_WORK/tmp/scgi;
    types { application/xml xml; }
    default_type application/octet-stream;
    sendfile on;

    server {
        listen 127.0.0.1:$SERVER_PORT;
        root $out;

        # The batch endpoint: the only script.
$(download_php_location)
        # No other script runs, and publish's own files are not served.
        location ~ \.php\$ { return 404; }
        location ~ (^|/)\.publish-(cache|versions)\$|\.publish-tmp- { return 404; }
        # Store objects never change; the manifests, their signatures and the channel list do.
        location /store/ { add_header Cache-Control "public, max-age=31536000, immutable"; }
        location ~ ^/((channels/[^/]+/)?(files|rollout)\.xml(\.sig)?|channels\.xml)\$ { add_header Cache-Control "no-cache"; }
    }
}
EOF
}

# Makes every script run append its PHP peak memory (the bytes PHP took from
# the system) to LOG, one number a line, through a probe written to PROBE.
# Call before starting a server.
log_php_peaks() {
  local log=$1 probe=$2
  : >"$log"
  cat >"$probe" <<EOF
<?php
register_shutdown_function(function () {
    file_put_contents('$log', memory_get_peak_usage(true) . "\\n", FILE_APPEND | LOCK_EX);
});
EOF
  export PHP_PREPEND=$probe
}

stop_servers() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${SERVER_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  SERVER_PIDS=()
  if [ -n "$SERVER_WORK" ]; then
    rm -rf "$SERVER_WORK"
    SERVER_WORK=""
  fi
  local work
  for work in "${NGINX_DIRS[@]}"; do rm -rf "$work"; done
  NGINX_DIRS=()
}

# nginx as a static host serves a published folder: files only, every script and
# every POST refused (405, as a bucket answers), the headers docs/deploy.md gives
# (store objects immutable, the manifest revalidated). Sets STATIC_URL and
# STATIC_WORK (its folder: logs/access.log). Extra directives for the server
# store's location may follow (a rate limit), and for the http block.
#   start_nginx_static OUT_DIR [STORE_DIRECTIVES [HTTP_DIRECTIVES]]
start_nginx_static() {
  launch_nginx write_static_conf "$1" "${2:-}" "${3:-}" || return 1
  STATIC_WORK=$NGINX_WORK
  STATIC_URL="http://127.0.0.1:$NGINX_PORT/"
}

write_static_conf() {
  local out=$1 extra=$2 http=$3
  nginx_http_head
  cat <<EOF
    $http
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $out;
        if (\$request_method !~ ^(GET|HEAD)\$) { return 405; }
        location ~ \.php\$ { return 405; }
        location ~ (^|/)\.publish- { return 404; }
        location /store/ { add_header Cache-Control "public, max-age=31536000, immutable"; $extra }
        location ~ ^/((channels/[^/]+/)?(files|rollout)\.xml(\.sig)?|channels\.xml)\$ { add_header Cache-Control "no-cache"; }
    }
}
EOF
}

# A caching proxy (nginx proxy_cache) in front of ORIGIN_URL, as a CDN stands in
# front of an origin: GET answers are kept as the origin's Cache-Control allows,
# requests for an object that is being fetched wait for it (proxy_cache_lock),
# a POST passes through. Sets CACHE_URL and CACHE_WORK.
#   start_nginx_cache ORIGIN_URL
start_nginx_cache() {
  launch_nginx write_cache_conf "$1" || return 1
  CACHE_WORK=$NGINX_WORK
  CACHE_URL="http://127.0.0.1:$NGINX_PORT/"
}

write_cache_conf() {
  local origin=$1
  nginx_http_head
  cat <<EOF
    proxy_cache_path $NGINX_WORK/cache levels=1:2 keys_zone=objects:16m max_size=4g inactive=1h use_temp_path=off;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        client_max_body_size 16m;
        location / {
            proxy_pass $origin;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_cache objects;
            proxy_cache_lock on;
            proxy_cache_lock_timeout 300s;
            proxy_cache_lock_age 300s;
            proxy_cache_revalidate on;
            add_header X-Cache \$upstream_cache_status;
        }
    }
}
EOF
}

# The start every loopback nginx of launch_nginx shares: its temporary folders
# and a log of each request with its body bytes and protocol.
nginx_http_head() {
  cat <<EOF
daemon off;
master_process on;
worker_processes 2;
pid $NGINX_WORK/nginx.pid;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
error_log $NGINX_WORK/logs/error.log;
events { worker_connections 2048; }
http {
    log_format bytes '\$remote_addr "\$request" \$status \$body_bytes_sent \$server_protocol \$connection';
    access_log $NGINX_WORK/logs/access.log bytes;
    client_body_temp_path $NGINX_WORK/tmp/body;
    proxy_temp_path $NGINX_WORK/tmp/proxy;
    fastcgi_temp_path $NGINX_WORK/tmp/fastcgi;
    uwsgi_temp_path $NGINX_WORK/tmp/uwsgi;
    scgi_temp_path $NGINX_WORK/tmp/scgi;
    types { application/xml xml; }
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 100000;
EOF
}

# Starts an nginx whose configuration WRITER (a function; further arguments go
# to it) prints with NGINX_PORT and NGINX_WORK set, and waits until it answers.
# Leaves NGINX_PORT and NGINX_WORK (logs/access.log) set; stop_servers stops it.
launch_nginx() {
  local writer=$1 nginx attempt pid
  shift
  nginx=$(nginx_binary) || { echo "nginx is not installed" >&2; return 1; }
  NGINX_WORK=$(mktemp -d "${TMPDIR:-/tmp}/operator-nginx.XXXXXX")
  NGINX_DIRS+=("$NGINX_WORK")
  mkdir -p "$NGINX_WORK/tmp" "$NGINX_WORK/logs" "$NGINX_WORK/cache"
  for attempt in 1 2 3; do
    NGINX_PORT=$(free_port)
    "$writer" "$@" >"$NGINX_WORK/nginx.conf"
    "$nginx" -p "$NGINX_WORK" -c "$NGINX_WORK/nginx.conf" -e "$NGINX_WORK/logs/error.log" \
      >>"$NGINX_WORK/logs/nginx.out" 2>&1 &
    pid=$!
    SERVER_PIDS+=("$pid")
    if wait_for_url "http://127.0.0.1:$NGINX_PORT/" && kill -0 "$pid" 2>/dev/null; then
      : >"$NGINX_WORK/logs/access.log.start"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
  done
  cat "$NGINX_WORK/logs/error.log" >&2 2>/dev/null
  return 1
}

# Body bytes an nginx of launch_nginx sent (its folder WORK) for requests whose
# log line matches PATTERN (an extended regular expression; default: all).
nginx_bytes_sent() {
  local work=$1 pattern=${2:-.}
  grep -E -- "$pattern" "$work/logs/access.log" | sed -E 's/^[^"]*"[^"]*" //' | awk '{ s += $2 } END { print s + 0 }'
}

# Posts a name list (names separated by "*", given as one argument, may hold
# any byte but NUL; use post_names_file for NUL) to download.php; body to stdout.
post_names() {
  local list=$1
  printf '%s' "$list" | bzip2 -9 | curl -s --max-time 30 --data-urlencode "files@-" "${SERVER_URL}download.php"
}

post_names_file() {
  bzip2 -9 <"$1" | curl -s --max-time 30 --data-urlencode "files@-" "${SERVER_URL}download.php"
}

# diff's --exclude options for the files an installation keeps of its own (as
# launcher-cli $1 lists them): a complete folder is the published game plus these.
own_file_excludes() {
  local pattern
  while IFS= read -r pattern; do printf -- '--exclude=%s\n' "$pattern"; done < <("$1" --own-files)
}
