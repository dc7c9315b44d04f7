#!/usr/bin/env bash
# launcher-cli.exe under Wine against the Linux launcher-cli, side by side in one
# run: a fresh install and then a full check (every file hashed) of one published
# tree, served by PHP's built-in server with download.php on loopback. The ratio
# shows what Wine and the Windows paths (CreateFileW, BCrypt's MD5, Winsock under
# the same libcurl) cost; both read files from a warm page cache. Run by hand:
#   bench/wine_bench.sh BUILD_DIR WIN_BIN_DIR
# BUILD_DIR: the Linux build (bin/launcher-cli, bin/publish); WIN_BIN_DIR: build-win/bin.
# MB (default 200) of game data: half in 4 large files, half in 2,000 small ones;
# RUNS (default 3) alternating runs of each. Data lives under $WORK (/tmp/wine-bench).
set -euo pipefail
BUILD=${1:?Linux build folder}
WIN_BIN=${2:?folder of the Windows executables}
HERE=$(cd "$(dirname "$0")/.." && pwd)
WORK=${WORK:-/tmp/wine-bench}
MB=${MB:-200}
RUNS=${RUNS:-3}
export WINEPREFIX=${WINEPREFIX:-$(cd "$WIN_BIN/.." && pwd)/wineprefix} WINEDEBUG=-all

now() { date +%s.%N; }
median() { python3 -c "import statistics,sys; print(f'{statistics.median(float(a) for a in sys.argv[1:]):.2f}')" "$@"; }
ratio() { python3 -c "print(f'{$1/$2:.2f}')"; }

if [ ! -f "$WORK/done" ]; then
  rm -rf "$WORK"; mkdir -p "$WORK/game/big" "$WORK/game/small"
  for i in 1 2 3 4; do head -c $((MB * 125000)) /dev/urandom > "$WORK/game/big/r$i"; done
  for i in $(seq 1 1000); do
    head -c $((MB * 50)) /dev/urandom > "$WORK/game/small/r$i"
    base64 -w 100 "$WORK/game/small/r$i" | head -c $((MB * 50)) > "$WORK/game/small/t$i"
  done
  "$BUILD/bin/publish" "$WORK/game" "$WORK/served" >/dev/null
  cp "$HERE/server/download.php" "$WORK/served/"
  touch "$WORK/done"
fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
php -S 127.0.0.1:$port -t "$WORK/served" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
sleep 1
base=http://127.0.0.1:$port/
# A server that stays up between the runs, as a player's Wine session would have.
wineserver -p60 >/dev/null 2>&1 || true

# run KIND DIR [--full-check]: one update run; prints its seconds.
run() {
  local kind=$1 dir=$2; shift 2
  local t0 t1 code=0
  t0=$(now)
  if [ "$kind" = linux ]; then
    "$BUILD/bin/launcher-cli" --dir "$dir" --base-address "$base" --game-path game.exe "$@" >/dev/null 2>&1 || code=$?
  else
    wine "$WIN_BIN/launcher-cli.exe" --dir "$dir" --base-address "$base" --game-path game.exe "$@" \
      </dev/null >/dev/null 2>&1 || code=$?
  fi
  t1=$(now)
  if [ "$code" != 0 ]; then echo "$kind run failed with $code" >&2; exit 1; fi
  python3 -c "print($t1 - $t0)"
}

declare -A install check
for r in $(seq 1 "$RUNS"); do
  for kind in linux wine; do
    dir=$WORK/$kind-$r
    rm -rf "$dir"; mkdir -p "$dir"
    install[$kind]+=" $(run $kind "$dir")"
    check[$kind]+=" $(run $kind "$dir" --full-check)"
    rm -rf "$dir"
  done
done

files=$(find "$WORK/game" -type f | wc -l)
echo "tree: $files files, $MB MB; $RUNS alternating runs each, medians in seconds"
for step in install check; do
  declare -n times=$step
  l=$(median ${times[linux]}); w=$(median ${times[wine]})
  printf '%-8s linux %7s  wine %7s  wine/linux %s\n' "$step" "$l" "$w" "$(ratio "$w" "$l")"
done
