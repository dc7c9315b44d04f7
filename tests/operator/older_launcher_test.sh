#!/usr/bin/env bash
# A launcher-cli that knows nothing of patches or of the store, against a server
# whose manifest offers both: it must update as before, by the full objects
# through download.php, and never ask for a patch or a store object. Run by hand
# with a launcher-cli built from a commit before patches existed (b873b5b^) or
# before the manifest named a store (3780a9f^); publish from the current build
# writes the manifest. A launcher-cli from before staged rollouts (8b420a9^)
# keeps the version that reached everyone while a rollout runs, even one to
# 100%, and takes the new one once it is published to everyone:
#   git worktree add --detach /tmp/old 3780a9f^ &&
#   cmake -S /tmp/old -B /tmp/old/build -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF &&
#   cmake --build /tmp/old/build --target launcher-cli
#   tests/operator/older_launcher_test.sh build/bin/publish /tmp/old/build/bin/launcher-cli store
# The third argument names what the launcher predates: "patches" (the default;
# the changed file then comes whole), "store" (it may fetch the patch),
# "rollouts", or "suffix-diff" (a launcher from before the second patch kind,
# 0a20320^: offered only a suffix diff, it never asks for it and takes the full
# object from the store), or "packed-patches" (a launcher from before patches
# travelled in packs, 4b4a496 or earlier: it ignores the patch's place in a pack
# and asks for the patch's own store object, alone).
set -uo pipefail
PUBLISH=$1
CLI=$2
PREDATES=${3:-patches}
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/older-launcher-test.XXXXXX")
trap 'stop_servers; [ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

GAME=$WORK/game
OUT=$WORK/pub
mkdir -p "$GAME/media" "$GAME/data"
printf 'small file\n' >"$GAME/data/small.txt"
# Large enough to be offered as a patch once it changes a little.
head -c 4000000 /dev/urandom >"$GAME/media/intro.video"
# A second patch, so that the patches' pack is more than one patch's object.
[ "$PREDATES" = packed-patches ] && head -c 300000 /dev/urandom >"$GAME/media/outro.video"
publish() { "$PUBLISH" --quiet "$GAME" "$OUT" "$@" >/dev/null || { echo "publish failed" >&2; exit 1; }; }
publish
grep -q '<files store="store/"[ >]' "$OUT/files.xml" || fail "the manifest names no store"
grep -q ' object="[0-9a-f]\{64\}"' "$OUT/files.xml" || fail "the manifest names no store objects"
start_php_builtin "$OUT" "$WORK/server.log" || exit 1
run() { mkdir -p "$1"; timeout 120 "$CLI" --base-address "$SERVER_URL" --dir "$1" >"$WORK/run.out" 2>&1; }
same_as_game() { diff -r --exclude='*.dat' "$GAME" "$1" >"$WORK/diff.out" 2>&1; }

P=$WORK/player
run "$P" || fail "fresh install: exit $? $(tail -3 "$WORK/run.out")"
same_as_game "$P" || fail "fresh install differs: $(head -5 "$WORK/diff.out")"

finish() {
  if [ $failures -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "older launcher-cli (before the $PREDATES): $1"
  exit 0
}

if [ "$PREDATES" = rollouts ]; then
  cp -a "$GAME" "$WORK/release-1"
  printf 'small file of release 2\n' >"$GAME/data/small.txt"
  printf 'added by release 2\n' >"$GAME/data/added.txt"
  publish --rollout 100
  grep -q '<files [^>]*rollout="100"' "$OUT/files.xml" || fail "the manifest offers no rollout"
  run "$P" || fail "run during the rollout: exit $? $(tail -3 "$WORK/run.out")"
  diff -r --exclude='*.dat' "$WORK/release-1" "$P" >"$WORK/diff.out" 2>&1 ||
    fail "the older launcher left the version that reached everyone: $(head -5 "$WORK/diff.out")"
  grep -q 'rollout\.xml' "$WORK/server.log" && fail "the older launcher asked for rollout.xml"
  publish
  run "$P" || fail "run after the publish to everyone: exit $? $(tail -3 "$WORK/run.out")"
  same_as_game "$P" || fail "the publish to everyone did not reach it: $(head -5 "$WORK/diff.out")"
  finish "keeps the version that reached everyone during a rollout, takes the next one after it"
fi

dd if=/dev/urandom of="$GAME/media/intro.video" bs=1000 count=3 seek=2000 conv=notrunc status=none
if [ "$PREDATES" = suffix-diff ]; then
  publish --patch-kinds suffix
  delta=$(grep -A1 'path="media\\intro.video"' "$OUT/files.xml" | grep -o '<delta kind="2" [^>]*object="[0-9a-f]*"' |
          sed -E 's/.*object="([0-9a-f]*)"/\1/')
  [ -n "$delta" ] || fail "no suffix diff offered"
  grep -q '<patch base=' "$OUT/files.xml" && fail "a patch of the first kind offered"
  run "$P" || fail "update from a manifest with a suffix diff: exit $? $(tail -3 "$WORK/run.out")"
  same_as_game "$P" || fail "after the update: $(head -5 "$WORK/diff.out")"
  [ -n "$delta" ] && grep -q "$delta" "$WORK/server.log" && fail "the older launcher asked for the suffix diff"
  grep -q '\.patches/' "$WORK/server.log" && fail "the older launcher asked for a patch by path"
  finish "skips the suffix diff and takes the full object"
fi
if [ "$PREDATES" = packed-patches ]; then
  dd if=/dev/urandom of="$GAME/media/outro.video" bs=1000 count=3 seek=100 conv=notrunc status=none
  publish
  expected=
  for name in intro outro; do
    offered=$(grep -A1 "path=\"media\\\\$name.video\"" "$OUT/files.xml" | grep -o '<\(patch\|delta\) [^>]*' | head -1)
    grep -q ' pack="[0-9]*:[0-9]*"' <<<"$offered" || fail "the patch of $name.video lies in no pack"
    object=$(sed -E 's/.*object="([0-9a-f]*)".*/\1/' <<<"$offered")
    expected+=" /store/${object:0:2}/$object"$'\n'
  done
  before=$(wc -l <"$WORK/server.log")
  run "$P" || fail "update from a manifest with packed patches: exit $? $(tail -3 "$WORK/run.out")"
  same_as_game "$P" || fail "after the update: $(head -5 "$WORK/diff.out")"
  asked=$(tail -n +"$((before + 1))" "$WORK/server.log" | grep -o ' /store/[0-9a-f/]*' | sort -u)
  [ "$asked" = "$(sort -u <<<"${expected%$'\n'}")" ] ||
    fail "the older launcher asked for other store objects than the two patches alone: $asked"
  finish "ignores the patches' places in their pack and takes each patch alone"
fi
# The kind every launcher that knows patches applies.
publish --patch-kinds zstd
grep -A1 'path="media\\intro.video"' "$OUT/files.xml" | grep -q '<patch base=' || fail "no patch offered"
run "$P" || fail "update from a manifest with patches: exit $? $(tail -3 "$WORK/run.out")"
same_as_game "$P" || fail "after the update: $(head -5 "$WORK/diff.out")"
grep -q ' /store/' "$WORK/server.log" && fail "the older launcher asked for a store object"
if [ "$PREDATES" = patches ]; then
  grep -q '\.patches/' "$WORK/server.log" && fail "the older launcher asked for a patch"
  # Objects under 9 MiB come in batches: one for the install, one for the update.
  [ "$(grep -c 'POST /download.php' "$WORK/server.log")" -eq 2 ] || fail "the changed file was not fetched whole"
fi

finish "updates from a manifest with patches and a store, asks for no store object"
