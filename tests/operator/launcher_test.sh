#!/usr/bin/env bash
# launcher-cli against a real server (php: PHP's built-in server; nginx: nginx with
# php-fpm) serving a folder filled by publish without a store (the layout
# launchers use whose manifest names none), with the shipped download.php:
# fresh install, incremental republish, once and critical entries, the self
# entry, and (nginx) PLAYERS (20) players updating at once.
# Usage: launcher_test.sh php|nginx PUBLISH_BINARY LAUNCHER_CLI_BINARY
set -uo pipefail
MODE=$1
PUBLISH=$2
CLI=$3
PLAYERS=${PLAYERS:-20}
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/launcher-test.XXXXXX")
trap 'stop_servers; rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

GAME=$WORK/game
OUT=$WORK/pub
SELF=$WORK/launcher-bin/launcher
mkdir -p "$GAME/bin" "$GAME/cfg" "$GAME/docs/ünïcödé dir" "$GAME/data/maps" "$GAME/media" "$(dirname "$SELF")"
printf 'game executable v1' >"$GAME/bin/game.exe"
printf 'volume=5\n' >"$GAME/cfg/settings.ini"
printf 'read me\n' >"$GAME/docs/readme.txt"
printf 'ñ & ü\n' >"$GAME/docs/ünïcödé dir/Grüße & more.txt"
for i in $(seq 1 30); do
  seq 1 $((i * 200)) >"$GAME/data/maps/map$i.dat"
done
: >"$GAME/data/empty.dat"
# Incompressible and larger than 9,437,184 bytes once compressed: fetched alone.
head -c 9700000 /dev/urandom >"$GAME/media/intro.video"
printf 'launcher v2' >"$SELF"

publish() {
  "$PUBLISH" --quiet --no-store "$GAME" "$OUT" --self "$SELF" --critical 'bin/*.exe' --once 'cfg/*.ini' >/dev/null ||
    { echo "publish failed" >&2; exit 1; }
}
publish

case $MODE in
  php) start_php_builtin "$OUT" "$WORK/server.log" || exit 1; LOG=$WORK/server.log ;;
  nginx) start_nginx_fpm "$OUT" 8 || exit 1; LOG=$SERVER_WORK/logs/access.log ;;
  *) echo "mode php or nginx" >&2; exit 2 ;;
esac

# The files of a folder with their inode numbers. The launcher writes a fetched
# file under a temporary name and renames it into place, so a fetched file has
# a new inode and an untouched one keeps its own.
inodes() {
  find "$1" -type f ! -name data.dat ! -name installed.dat -printf '%i %P\n' | sort -k2
}

# Runs launcher-cli in folder $1 (further options follow); its output lands in
# $WORK/run.out and $WORK/run.err, the files it wrote in $WORK/fetched.
run() {
  local dir=$1 rc
  shift
  mkdir -p "$dir"
  inodes "$dir" >"$WORK/inodes.before"
  timeout 120 "$CLI" --base-address "$SERVER_URL" --game-path game.exe --dir "$dir" "$@" \
    >"$WORK/run.out" 2>"$WORK/run.err"
  rc=$?
  inodes "$dir" >"$WORK/inodes.after"
  sort "$WORK/inodes.before" >"$WORK/a"
  sort "$WORK/inodes.after" >"$WORK/b"
  comm -13 "$WORK/a" "$WORK/b" | cut -d' ' -f2- | sort >"$WORK/fetched"
  return $rc
}

# The paths the last run fetched ("/" separators), one a line, sorted.
fetched() {
  cat "$WORK/fetched"
}

same_as_game() {
  diff -r $(own_file_excludes "$CLI") "$GAME" "$1" >"$WORK/diff.out" 2>&1
}

# Fresh install.
P=$WORK/player
run "$P" || fail "fresh install: exit $? $(cat "$WORK/run.err")"
same_as_game "$P" || fail "fresh install differs: $(head -5 "$WORK/diff.out")"
[ "$(fetched | wc -l)" -eq "$(find "$GAME" -type f | wc -l)" ] || fail "fresh install fetched $(fetched | wc -l) files"
grep -q 'launcher' "$WORK/run.out" "$WORK/run.err" || fail "the self entry was not reported"
[ -z "$(find "$P" -name 'launcher*' -o -name '*.new' -o -name 'update*')" ] || fail "the self entry was acted on"
grep -q 'GET /media/intro.video.bz2' "$LOG" || fail "the large file was not fetched on its own"
[ "$(grep -c 'POST /download.php' "$LOG")" -eq 1 ] || fail "small files took $(grep -c 'POST /download.php' "$LOG") batches"

# Nothing changed: nothing fetched.
run "$P" || fail "second run: exit $?"
[ -z "$(fetched)" ] || fail "an unchanged server made the player fetch: $(fetched)"

# One file changed: one entry's time stamp changes, one file is fetched.
cp "$OUT/files.xml" "$WORK/files.before"
printf 'new content' >"$GAME/data/maps/map7.dat"
publish
changed=$(diff "$WORK/files.before" "$OUT/files.xml" | grep -c '^>')
[ "$changed" -eq 1 ] || fail "republish changed $changed manifest lines"
grep -q 'path="data\\maps\\map7.dat".*timestamp=' "$OUT/files.xml" || fail "map7 entry"
run "$P" || fail "incremental run: exit $?"
[ "$(fetched)" = 'data/maps/map7.dat' ] || fail "incremental run fetched [$(fetched | tr '\n' ' ')]"
same_as_game "$P" || fail "after the incremental run: $(head -5 "$WORK/diff.out")"

# A once-file is fetched only while the player has none.
printf 'volume=9\n' >"$GAME/cfg/settings.ini"
publish
run "$P" || fail "once run: exit $?"
[ -z "$(fetched)" ] || fail "a present once-file was fetched: $(fetched)"
grep -q 'volume=5' "$P/cfg/settings.ini" || fail "the player's once-file was replaced"
rm "$P/cfg/settings.ini"
run "$P" || fail "once run 2: exit $?"
[ "$(fetched)" = 'cfg/settings.ini' ] || fail "a missing once-file was not fetched: [$(fetched)]"

# A critical file is verified by digest even on a quick check; a normal one by
# time stamp only, until the full check.
printf 'tampered' >"$P/bin/game.exe"
printf 'tampered' >"$P/docs/readme.txt"
run "$P" || fail "critical run: exit $?"
[ "$(fetched)" = 'bin/game.exe' ] || fail "quick check fetched [$(fetched | tr '\n' ' ')]"
grep -q tampered "$P/docs/readme.txt" || fail "the quick check verified a normal file by digest"
run "$P" --full-check || fail "full check: exit $?"
[ "$(fetched)" = 'docs/readme.txt' ] || fail "full check fetched [$(fetched | tr '\n' ' ')]"
same_as_game "$P" || fail "after the full check: $(head -5 "$WORK/diff.out")"

# A changed large file comes as its patch from the version the player has; the
# full object is not asked for again.
dd if=/dev/urandom of="$GAME/media/intro.video" bs=1000 count=3 seek=4000 conv=notrunc status=none
publish
grep -A1 'path="media\\intro.video"' "$OUT/files.xml" | grep -qE '<(patch|delta kind="[0-9]+") base=' ||
  fail "no patch offered for intro.video"
run "$P" || fail "run with patches in the manifest: exit $? $(cat "$WORK/run.err")"
[ "$(fetched)" = 'media/intro.video' ] || fail "with patches in the manifest fetched [$(fetched | tr '\n' ' ')]"
same_as_game "$P" || fail "after the run with patches: $(head -5 "$WORK/diff.out")"
[ "$(grep -c 'GET /media/intro.video.bz2.patches/' "$LOG")" -eq 1 ] || fail "the patch was not fetched"
[ "$(grep -c -E 'GET /media/intro\.video\.bz2( |$)' "$LOG")" -eq 1 ] || fail "the full object was fetched again"

# A copy changed by the player matches no patch: the full object comes, as it
# does for a launcher that knows nothing of patches (which skips the <patch>
# and <delta> children of an entry).
printf 'changed by the player' | dd of="$P/media/intro.video" bs=1 seek=100 conv=notrunc status=none
dd if=/dev/urandom of="$GAME/media/intro.video" bs=1000 count=3 seek=6000 conv=notrunc status=none
publish
run "$P" || fail "run with a locally changed file: exit $? $(cat "$WORK/run.err")"
[ "$(fetched)" = 'media/intro.video' ] || fail "with a locally changed file fetched [$(fetched | tr '\n' ' ')]"
same_as_game "$P" || fail "after the run with a locally changed file: $(head -5 "$WORK/diff.out")"
[ "$(grep -c 'GET /media/intro.video.bz2.patches/' "$LOG")" -eq 1 ] || fail "a patch was fetched for a changed copy"
[ "$(grep -c -E 'GET /media/intro\.video\.bz2( |$)' "$LOG")" -eq 2 ] || fail "the full object was not fetched"

# Many players at once (nginx): all complete and identical to the game.
if [ "$MODE" = nginx ]; then
  pids=()
  for i in $(seq 1 "$PLAYERS"); do
    mkdir -p "$WORK/many/$i"
    timeout 300 "$CLI" --base-address "$SERVER_URL" --game-path game.exe --dir "$WORK/many/$i" \
      >"$WORK/many/$i.out" 2>&1 &
    pids+=("$!")
  done
  for i in $(seq 1 "$PLAYERS"); do
    wait "${pids[$((i - 1))]}" || fail "player $i of $PLAYERS: exit $? $(tail -3 "$WORK/many/$i.out")"
    same_as_game "$WORK/many/$i" || fail "player $i of $PLAYERS differs: $(head -3 "$WORK/diff.out")"
  done
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "launcher-cli ($MODE): all checks passed"
