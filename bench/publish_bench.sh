#!/usr/bin/env bash
# publish on a 1 GB tree against `bzip2 -9` run file by file, and a republish with
# one file changed against compressing that one file. Run by hand:
#   bench/publish_bench.sh [BUILD_DIR] [SIZE_MB]
# Prints times and ratios measured side by side in this run.
set -euo pipefail
BUILD=${1:-build}
SIZE_MB=${2:-1024}
PUBLISH=$BUILD/bin/publish
[ -x "$PUBLISH" ] || { echo "no $PUBLISH (cmake --build $BUILD --target publish)" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/publish-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
GAME=$WORK/game

now() { date +%s.%N; }
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "Making a ${SIZE_MB} MB tree in $GAME"
# Nine tenths in 5 MB files that compress like game data (base64 of random bytes,
# about 3:4), one tenth in text files of about 50 KB.
big=$((SIZE_MB * 9 / 10 / 5))
small=$((SIZE_MB * 1024 / 10 / 50))
mkdir -p "$GAME/packs" "$GAME/small"
for i in $(seq 1 "$big"); do
  head -c 3932160 /dev/urandom | base64 -w 76 >"$GAME/packs/pack$i.dat"
done
for i in $(seq 1 "$small"); do
  d="$GAME/small/d$((i % 40))"
  mkdir -p "$d"
  seq "$i" 3 $((i + 20000)) >"$d/file$i.txt"
done
sync
echo "$(find "$GAME" -type f | wc -l) files, $(du -sm "$GAME" | cut -f1) MB; $(nproc) processors"

echo "bzip2 -9, file by file"
mkdir -p "$WORK/bz"
t=$(now)
(cd "$GAME" && find . -type f -print0 | while IFS= read -r -d '' f; do
  mkdir -p "$WORK/bz/$(dirname "$f")"
  bzip2 -9 -c "$f" >"$WORK/bz/$f.bz2"
done)
t_bzip2=$(elapsed "$t")
rm -rf "$WORK/bz"

echo "publish, fresh"
TIMEFORMAT='%R %U %S'
times_publish=$({ time "$PUBLISH" --quiet "$GAME" "$WORK/out" >/dev/null; } 2>&1)
read -r t_publish u_publish s_publish <<<"$times_publish"
cores_used=$(awk -v r="$t_publish" -v u="$u_publish" -v s="$s_publish" 'BEGIN { printf "%.2f", (u + s) / r }')

# Files older than a few seconds are trusted from publish's digest cache; the
# tree was just written, so age it once, as a real game folder would be.
find "$GAME" -type f -exec touch -d '-1 hour' {} +
"$PUBLISH" --quiet "$GAME" "$WORK/out" >/dev/null

echo "republish, nothing changed (digests from the cache / every file read again)"
t=$(now)
"$PUBLISH" --quiet "$GAME" "$WORK/out" >/dev/null
t_same=$(elapsed "$t")
t=$(now)
"$PUBLISH" --quiet --no-cache "$GAME" "$WORK/out" >/dev/null
t_nocache=$(elapsed "$t")

echo "republish, one 5 MB file changed"
one="$GAME/packs/pack1.dat"
head -c 3932160 /dev/urandom | base64 -w 76 >"$one"
t=$(now)
"$PUBLISH" --quiet "$GAME" "$WORK/out" >/dev/null
t_one=$(elapsed "$t")
t=$(now)
bzip2 -9 -c "$one" >/dev/null
t_onebz=$(elapsed "$t")

printf '\n%-52s %8.2f s\n' "bzip2 -9 file by file" "$t_bzip2"
printf '%-52s %8.2f s   %sx faster than bzip2 -9, %s cores busy on average\n' "publish (fresh)" "$t_publish" "$(ratio "$t_bzip2" "$t_publish")" "$cores_used"
printf '%-52s %8.2f s\n' "republish, nothing changed" "$t_same"
printf '%-52s %8.2f s\n' "republish, nothing changed, --no-cache" "$t_nocache"
printf '%-52s %8.2f s\n' "republish, one file changed" "$t_one"
printf '%-52s %8.2f s\n' "bzip2 -9 of that one file" "$t_onebz"
printf '%-52s %8.2f s   (target: under 1 s)\n' "republish overhead beyond compressing that file" "$(awk -v a="$t_one" -v b="$t_onebz" 'BEGIN { printf "%.3f", a - b }')"
