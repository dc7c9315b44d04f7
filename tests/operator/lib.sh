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
        # No other script runs, and publish's own files are not served.
        location ~ \.php\$ { return 404; }
        location ~ (^|/)\.publish-(cache|versions)\$|\.publish-tmp- { return 404; }
        # Store objects never change; the manifest and its signature do.
        location /store/ { add_header Cache-Control "public, max-age=31536000, immutable"; }
        location ~ ^/files\.xml(\.sig)?\$ { add_header Cache-Control "no-cache"; }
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
