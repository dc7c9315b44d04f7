#!/usr/bin/env bash
# launcher-cli against a published folder with its content-addressed store, served
# by nginx as a static host (no PHP; a POST answers 405) and through a caching
# proxy (nginx proxy_cache) in front of it:
# - a tree of thousands of small files and a few large ones: fresh install,
#   update with a patch, signed run; every folder identical, no POST sent;
# - many launchers at once on a cold cache: the origin sends about one install's
#   bytes (and, for comparison, what the same run costs through download.php);
# - a publish while launchers are in the middle of an install through the cache:
#   each ends with exit 0 and a whole old or whole new tree; a rerun reaches the new.
# Usage: store_test.sh PUBLISH_BINARY LAUNCHER_CLI_BINARY
set -uo pipefail
PUBLISH=$1
CLI=$2
SMALL_FILES=${SMALL_FILES:-2000}
PLAYERS=${PLAYERS:-8}
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/store-test.XXXXXX")
trap 'stop_servers; rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

GAME=$WORK/game
OUT=$WORK/pub
SELF=$WORK/launcher-bin/launcher
mkdir -p "$GAME/data" "$GAME/media" "$(dirname "$SELF")"
# Small files of a few kilobytes in a hundred folders, written by one process.
php -r '
  [$dir, $n] = [$argv[1], (int)$argv[2]];
  mt_srand(1);
  for ($i = 0; $i < $n; $i++) {
    $folder = sprintf("%s/data/d%02d", $dir, $i % 100);
    if (!is_dir($folder)) mkdir($folder, 0755, true);
    file_put_contents(sprintf("%s/f%05d.txt", $folder, $i), str_repeat("line $i of the game data\n", mt_rand(10, 200)));
  }' "$GAME" "$SMALL_FILES"
# Incompressible and larger than 9,437,184 bytes once compressed: fetched alone.
head -c 9700000 /dev/urandom >"$GAME/media/intro.video"
head -c 9600000 /dev/urandom >"$GAME/media/music.pak"
printf 'launcher v2' >"$SELF"

publish() {
  "$PUBLISH" --quiet "$GAME" "$OUT" --self "$SELF" "$@" >/dev/null || { echo "publish failed" >&2; exit 1; }
}
publish
[ -d "$OUT/store" ] && grep -q 'store="store/"' "$OUT/files.xml" || { echo "publish wrote no store" >&2; exit 1; }

start_nginx_static "$OUT" || exit 1
ORIGIN_URL=$STATIC_URL
ORIGIN=$STATIC_WORK

# Runs launcher-cli in folder $1 against address $2 (further options follow).
run() {
  local dir=$1 url=$2
  shift 2
  mkdir -p "$dir"
  timeout 300 "$CLI" --base-address "$url" --game-path game.exe --dir "$dir" "$@" \
    >"$dir.out" 2>"$dir.err"
}
same_as() {
  diff -r $(own_file_excludes "$CLI") "$1" "$2" >"$WORK/diff.out" 2>&1
}
log_lines() { wc -l <"$1/logs/access.log"; }
posts_since() { tail -n +$(($2 + 1)) "$1/logs/access.log" | grep -c '"POST '; }
errors_since() { tail -n +$(($2 + 1)) "$1/logs/access.log" | grep -c -E '" [45][0-9][0-9] '; }

# Fresh install, straight from the static origin.
P=$WORK/player
before=$(log_lines "$ORIGIN")
run "$P" "$ORIGIN_URL" || fail "fresh install: exit $? $(tail -3 "$P.err")"
same_as "$GAME" "$P" || fail "fresh install differs: $(head -5 "$WORK/diff.out")"
[ "$(posts_since "$ORIGIN" "$before")" -eq 0 ] || fail "the fresh install sent a POST"
[ "$(errors_since "$ORIGIN" "$before")" -eq 0 ] || fail "the fresh install met error answers"
install_requests=$(($(log_lines "$ORIGIN") - before))
install_bytes=$(tail -n +$((before + 1)) "$ORIGIN/logs/access.log" | grep '/store/' |
  sed -E 's/^[^"]*"[^"]*" //' | awk '{ s += $2 } END { print s + 0 }')
echo "fresh install: $install_requests requests, $install_bytes bytes of store objects"

# An update: changed small files, a new one, a large file with a small change (a patch).
for i in $(seq 0 97 "$((SMALL_FILES - 1))"); do
  echo "changed $i" >>"$(printf '%s/data/d%02d/f%05d.txt' "$GAME" $((i % 100)) "$i")"
done
echo "new file" >"$GAME/data/added.txt"
printf 'patched' | dd of="$GAME/media/intro.video" bs=1 seek=5000000 conv=notrunc 2>/dev/null
publish
offered=$(grep -A3 'path="media\\intro.video"' "$OUT/files.xml" | grep -oE '<(patch|delta kind="[0-9]+") [^>]*' | head -1)
patch_object=$(grep -o 'object="[0-9a-f]*"' <<<"$offered" | cut -d'"' -f2)
[ -n "$patch_object" ] || fail "no patch in the store for intro.video"
# A small patch lies in the version's pack, and comes from there.
patch_pack=$(grep -o ' pack="[0-9]*' <<<"$offered" | grep -o '[0-9]*$')
[ -n "$patch_pack" ] || fail "the patch of intro.video lies in no pack"
patch_from=$(grep -o '<files [^>]*' "$OUT/files.xml" | grep -o 'packs="[^"]*"' | cut -d'"' -f2 | tr ' ' '\n' |
  sed -n "$((${patch_pack:-0} + 1))p" | cut -d: -f1)
before=$(log_lines "$ORIGIN")
run "$P" "$ORIGIN_URL" || fail "update: exit $? $(tail -3 "$P.err")"
same_as "$GAME" "$P" || fail "update differs: $(head -5 "$WORK/diff.out")"
[ "$(posts_since "$ORIGIN" "$before")" -eq 0 ] || fail "the update sent a POST"
tail -n +$((before + 1)) "$ORIGIN/logs/access.log" | grep -q "/store/${patch_from:0:2}/$patch_from" ||
  fail "the patch did not come from its pack"
# (A pack that holds this one patch is its bytes, under the same name.)
[ "$patch_from" != "$patch_object" ] &&
  tail -n +$((before + 1)) "$ORIGIN/logs/access.log" | grep -q "/store/${patch_object:0:2}/$patch_object" &&
  fail "the patch came alone, not from its pack"
tail -n +$((before + 1)) "$ORIGIN/logs/access.log" | grep -q 'intro.video' && fail "an object was asked for by its path"

# A signed publish of the same tree: the signed run checks everything it installs.
"$PUBLISH" --new-key "$WORK/key" >/dev/null 2>&1 || fail "publish --new-key"
key=$("$PUBLISH" --public-key "$WORK/key" 2>/dev/null | tail -1)
publish --sign "$WORK/key"
S=$WORK/signed
before=$(log_lines "$ORIGIN")
run "$S" "$ORIGIN_URL" --public-key "$key" || fail "signed install: exit $? $(tail -3 "$S.err")"
same_as "$GAME" "$S" || fail "signed install differs: $(head -5 "$WORK/diff.out")"
[ "$(posts_since "$ORIGIN" "$before")" -eq 0 ] || fail "the signed install sent a POST"

# Many launchers at once through a cold cache: the origin sends each object once.
start_nginx_cache "$ORIGIN_URL" || exit 1
CACHE=$CACHE_WORK
before=$(log_lines "$ORIGIN")
pids=()
for n in $(seq 1 "$PLAYERS"); do
  run "$WORK/cached$n" "$CACHE_URL" --public-key "$key" &
  pids+=("$!")
done
for n in $(seq 1 "$PLAYERS"); do
  wait "${pids[$((n - 1))]}" || fail "player $n behind the cache: exit $? $(tail -3 "$WORK/cached$n.err")"
  same_as "$GAME" "$WORK/cached$n" || fail "player $n behind the cache differs: $(head -3 "$WORK/diff.out")"
done
origin_bytes=$(tail -n +$((before + 1)) "$ORIGIN/logs/access.log" | sed -E 's/^[^"]*"[^"]*" //' |
  awk '{ s += $2 } END { print s + 0 }')
origin_store_bytes=$(tail -n +$((before + 1)) "$ORIGIN/logs/access.log" | grep '/store/' | sed -E 's/^[^"]*"[^"]*" //' |
  awk '{ s += $2 } END { print s + 0 }')
store_ratio=$(awk -v a="$origin_store_bytes" -v b="$install_bytes" 'BEGIN { printf "%.2f", a / b }')
echo "$PLAYERS launchers behind a cold cache: the origin sent $origin_bytes bytes," \
  "$(awk -v a="$origin_bytes" -v b="$install_bytes" 'BEGIN { printf "%.2f", a / b }') times one install's store objects;" \
  "of the store's objects $store_ratio times (the rest is the manifest, revalidated by each launcher)"
# Each object once; a little more where a cache lock gave up waiting.
awk -v r="$store_ratio" 'BEGIN { exit !(r <= 1.1) }' || fail "the origin sent the store's objects $store_ratio times"
[ "$(posts_since "$ORIGIN" "$before")" -eq 0 ] || fail "a launcher behind the cache sent a POST"

# The same through download.php, for comparison: publish without a store, php-fpm behind the cache.
OLD=$WORK/pub-old
"$PUBLISH" --quiet --no-store "$GAME" "$OLD" >/dev/null || fail "publish --no-store"
if start_nginx_fpm "$OLD" 8; then
  start_nginx_cache "$SERVER_URL" || exit 1
  php_before=$(wc -l <"$SERVER_WORK/logs/access.log")
  pids=()
  for n in $(seq 1 "$PLAYERS"); do
    run "$WORK/batch$n" "$CACHE_URL" &
    pids+=("$!")
  done
  for n in $(seq 1 "$PLAYERS"); do
    wait "${pids[$((n - 1))]}" || fail "batch player $n: exit $?"
  done
  batch_bytes=$(tail -n +$((php_before + 1)) "$SERVER_WORK/logs/access.log" | awk '{ for (i = 1; i < NF; i++) if ($i ~ /^[0-9][0-9][0-9]$/) { s += $(i + 1); break } } END { print s + 0 }')
  echo "the same through download.php: the origin sent $batch_bytes bytes," \
    "$(awk -v a="$batch_bytes" -v b="$install_bytes" 'BEGIN { printf "%.2f", a / b }') times one install"
fi

# A publish while launchers are in the middle of an install through the cache:
# a tree of small files, its origin slowed to a few hundred requests a second
# (nginx holds the others back) so that they are; the publish changes every
# hundredth file.
stop_servers
GAME=$WORK/game3
OUT=$WORK/pub3
cp -a "$WORK/game/data" "$WORK/game3-data" && mkdir -p "$GAME" && mv "$WORK/game3-data" "$GAME/data"
publish
start_nginx_static "$OUT" "limit_req zone=slow burst=100000;" "limit_req_zone \$server_name zone=slow:1m rate=300r/s;" || exit 1
ORIGIN=$STATIC_WORK
start_nginx_cache "$STATIC_URL" || exit 1
cp -a "$GAME" "$WORK/game-v1"
pids=()
for n in 1 2 3; do
  run "$WORK/mid$n" "$CACHE_URL" &
  pids+=("$!")
done
for ((i = 0; i < 600; i++)); do
  [ "$(find "$WORK/mid1" -type f 2>/dev/null | wc -l)" -ge 20 ] && break
  sleep 0.1
done
for i in $(seq 0 100 "$((SMALL_FILES - 1))"); do
  echo "version 3" >>"$(printf '%s/data/d%02d/f%05d.txt' "$GAME" $((i % 100)) "$i")"
done
publish
done_before_publish=0
for n in 1 2 3; do
  [ -f "$WORK/mid$n/data.dat" ] && done_before_publish=$((done_before_publish + 1))
done
[ "$done_before_publish" -lt 3 ] || echo "note: every launcher had finished before the publish landed" >&2
for n in 1 2 3; do
  wait "${pids[$((n - 1))]}" || fail "launcher $n during the publish: exit $? $(tail -3 "$WORK/mid$n.err")"
  if ! same_as "$WORK/game-v1" "$WORK/mid$n" && ! same_as "$GAME" "$WORK/mid$n"; then
    fail "launcher $n during the publish ended with neither tree"
  fi
  run "$WORK/mid$n" "$CACHE_URL" || fail "launcher $n rerun: exit $?"
  same_as "$GAME" "$WORK/mid$n" || fail "launcher $n rerun did not reach the new version"
done

if [ "$failures" -eq 0 ]; then
  echo "store test passed"
  exit 0
fi
echo "$failures failure(s)" >&2
exit 1
