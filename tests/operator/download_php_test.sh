#!/usr/bin/env bash
# download.php behind a real server (php: PHP's built-in server; nginx: nginx with
# php-fpm): batches come back byte for byte, hostile names get the plain
# "Missing" answer and nothing else, and hostile name lists (a bzip2 bomb, too
# many names, broken bzip2) are refused at once within PHP's memory bound.
# Usage: download_php_test.sh php|nginx PUBLISH_BINARY
set -uo pipefail
MODE=$1
PUBLISH=$2
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/download-php-test.XXXXXX")
trap 'stop_servers; rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A published folder, with secrets beside it that must never leak.
GAME=$WORK/game
OUT=$WORK/pub
mkdir -p "$GAME/sub dir" "$GAME/ünï" "$GAME/big"
printf 'alpha' >"$GAME/a.txt"
printf 'x&y' >"$GAME/sub dir/a&b c.txt"
printf 'gamma' >"$GAME/ünï/κ.cfg"
# Larger than the server's 16 MB memory limit once compressed: only a streaming
# script can send it.
head -c 20000000 /dev/urandom >"$GAME/big/noise.bin"
"$PUBLISH" --quiet "$GAME" "$OUT" >/dev/null || { echo "publish failed" >&2; exit 1; }
printf 'TOP SECRET' >"$WORK/secret.bz2"
ln -s "$WORK/secret.bz2" "$OUT/link.bz2"
ln -s "$WORK" "$OUT/linkdir"
mkdir -p "$OUT/folder.bz2"

# Every script run logs its peak memory, held to a bound below.
PEAKS=$WORK/peaks.log
log_php_peaks "$PEAKS" "$WORK/probe.php"

case $MODE in
  php) start_php_builtin "$OUT" "$WORK/php.log" || exit 1 ;;
  nginx) start_nginx_fpm "$OUT" || exit 1 ;;
  *) echo "mode php or nginx" >&2; exit 2 ;;
esac

# A batch: the objects back to back, in the order of the names.
post_names 'sub dir\a&b c.txt.bz2*a.txt.bz2*ünï\κ.cfg.bz2*big\noise.bin.bz2' >"$WORK/answer"
cat "$OUT/sub dir/a&b c.txt.bz2" "$OUT/a.txt.bz2" "$OUT/ünï/κ.cfg.bz2" "$OUT/big/noise.bin.bz2" >"$WORK/expected"
cmp -s "$WORK/answer" "$WORK/expected" || fail "batch answer differs from the objects"
post_names 'a.txt.bz2' >"$WORK/answer"
cmp -s "$WORK/answer" "$OUT/a.txt.bz2" || fail "single-name batch"

# Every hostile name, alone and after a good one: exactly "Missing <name>".
hostile=(
  "../secret.bz2"
  "..\\secret.bz2"
  "sub dir/../../secret.bz2"
  "sub dir\\..\\..\\secret.bz2"
  "$WORK/secret.bz2"
  "${WORK//\//\\}\\secret.bz2"
  "link.bz2"
  "linkdir/secret.bz2"
  "linkdir\\secret.bz2"
  "download.php"
  "files.xml"
  ".publish-cache"
  "folder.bz2"
  "nothing-here.bz2"
  "A.TXT.bz2"
  "./a.txt.bz2"
  "sub dir//a&b c.txt.bz2"
  ""
)
for name in "${hostile[@]}"; do
  for list in "$name" "a.txt.bz2*$name"; do
    post_names "$list" >"$WORK/answer"
    printf 'Missing %s' "$name" >"$WORK/expected"
    cmp -s "$WORK/answer" "$WORK/expected" ||
      fail "name [$name] in [$list] answered [$(head -c 60 "$WORK/answer" | od -An -c | tr -s ' \n' ' ')]"
  done
done

# NUL bytes: a good name cut short by a NUL, and a NUL before a traversal.
for raw in 'a.txt.bz2\0../secret.bz2' '\0' 'a.txt.bz2*../x\0.bz2'; do
  printf "$raw" >"$WORK/list"
  post_names_file "$WORK/list" >"$WORK/answer"
  head -c 8 "$WORK/answer" | grep -q '^Missing ' || fail "NUL name [$raw] was not refused"
  grep -q "TOP SECRET" "$WORK/answer" && fail "NUL name [$raw] leaked the secret"
done

# Not bzip2, no field, a GET: the same plain answer, never the script's source.
body=$(curl -s --max-time 10 --data "files=hello" "${SERVER_URL}download.php")
[ "$body" = "Missing " ] || fail "non-bzip2 list answered [$body]"
body=$(curl -s --max-time 10 --data "other=1" "${SERVER_URL}download.php")
[ "$body" = "Missing " ] || fail "no files field answered [$body]"
body=$(curl -s --max-time 10 "${SERVER_URL}download.php")
[ "$body" = "Missing " ] || fail "GET answered [$body]"

# Hostile name lists: each gets the plain "Missing " answer at once, PHP's
# memory stays under 16 MB, and a normal batch is answered right after it.
head -c 200000000 /dev/zero | bzip2 -9 >"$WORK/bomb.bz2"   # 178 bytes that unpack to 200 MB
awk 'BEGIN { while (n < 1048577) { printf "a.txt.bz2*"; n += 10 } }' | head -c 1048577 >"$WORK/overlong"
bzip2 -9 <"$WORK/overlong" >"$WORK/overlong.bz2"             # one byte over 1 MiB of names
awk 'BEGIN { for (i = 0; i < 65537; i++) printf (i ? "*" : "") "a.txt.bz2" }' | bzip2 -9 >"$WORK/many.bz2"
awk 'BEGIN { for (i = 0; i < 65536; i++) printf (i ? "*" : "") "a.txt.bz2" }' >"$WORK/most"
printf 'a.txt.bz2' | bzip2 -9 >"$WORK/good.bz2"
head -c 30 "$WORK/good.bz2" >"$WORK/truncated.bz2"
{ head -c 20 "$WORK/good.bz2"; printf 'XXXXXXXXXXXX'; tail -c +33 "$WORK/good.bz2"; } >"$WORK/corrupt.bz2"
: >"$WORK/empty.bz2"
head -c 1000000 /dev/urandom >"$WORK/noise.bz2"             # reaches the script
head -c 2000000 /dev/urandom >"$WORK/bignoise.bz2"          # over post_max_size once encoded
max_peak=0
for case in bomb overlong many truncated corrupt empty noise bignoise; do
  : >"$PEAKS"
  body=$(curl -s --max-time 10 --data-urlencode "files@$WORK/$case.bz2" "${SERVER_URL}download.php")
  [ "$body" = "Missing " ] || fail "$case list answered [$(head -c 60 <<<"$body")]"
  peak=$(sort -n "$PEAKS" | tail -1)
  [ -n "$peak" ] && [ "$peak" -lt 16777216 ] || fail "$case list: PHP's peak memory [$peak]"
  [ "${peak:-0}" -gt "$max_peak" ] && max_peak=$peak
  post_names 'a.txt.bz2' >"$WORK/answer"
  cmp -s "$WORK/answer" "$OUT/a.txt.bz2" || fail "batch after the $case list"
done
# The most names the script takes: 65,536 names are all served.
cp "$OUT/a.txt.bz2" "$WORK/expected"
for ((i = 0; i < 16; i++)); do cat "$WORK/expected" "$WORK/expected" >"$WORK/twice" && mv "$WORK/twice" "$WORK/expected"; done
post_names_file "$WORK/most" | cmp -s - "$WORK/expected" || fail "65,536 names were not served"
peak=$(sort -n "$PEAKS" | tail -1)
[ "$peak" -lt 16777216 ] || fail "65,536 names: PHP's peak memory $peak"
[ "$peak" -gt "$max_peak" ] && max_peak=$peak
echo "PHP's peak memory over these requests: $max_peak bytes"

# No cookie, binary content type.
headers=$(printf 'a.txt.bz2' | bzip2 | curl -s -D - -o /dev/null --max-time 10 --data-urlencode "files@-" "${SERVER_URL}download.php")
grep -qi '^set-cookie' <<<"$headers" && fail "a cookie was set"
grep -qi '^content-type: application/octet-stream' <<<"$headers" || fail "content type: $headers"

if [ "$MODE" = nginx ]; then
  # The static side: objects and the manifest, but not publish's digest cache.
  curl -s --max-time 10 "${SERVER_URL}a.txt.bz2" | cmp -s - "$OUT/a.txt.bz2" || fail "static object"
  for own in .publish-cache .publish-versions; do
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "${SERVER_URL}$own")
    [ "$code" = 404 ] || fail "$own is served ($code)"
  done
  # The store's objects are cached for good, the manifest revalidated.
  object=$(cd "$OUT" && find store -type f -name '[0-9a-f]*' | head -1)
  headers=$(curl -s -D - -o "$WORK/object" --max-time 10 "${SERVER_URL}$object")
  cmp -s "$WORK/object" "$OUT/$object" || fail "store object $object"
  grep -qi '^cache-control: public, max-age=31536000, immutable' <<<"$headers" || fail "store object's headers: $headers"
  headers=$(curl -s -D - -o /dev/null --max-time 10 "${SERVER_URL}files.xml")
  grep -qi '^cache-control: no-cache' <<<"$headers" || fail "files.xml's headers: $headers"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "download.php ($MODE): all checks passed"
