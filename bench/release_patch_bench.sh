#!/usr/bin/env bash
# Patches on a real release of a real program, side by side in one run. Run by hand:
#   bench/release_patch_bench.sh [PACKAGE [OLD_VERSION NEW_VERSION]] [BUILD_DIR]
# Fetches two versions of a Debian package the way apt does (apt-get download
# NAME=VERSION; without versions, the one in the stable release and the one in its
# security updates, as apt-cache madison lists them), unpacks each into a tree
# (links made copies), and publishes both twice: with today's settings (the zstd
# kind alone at level 3) and with the defaults (both kinds, level 19). For each, a
# launcher-cli at the first version updates to the second from nginx on loopback
# (a static host: the store by GET). Prints per changed file and summed: the full
# objects, zstd -19 --long patches, bsdiff patches (when the bsdiff tool is
# installed), and what publish offered; then the bytes each update moved, publish's
# time, the launcher's update time and peak memory, and the time the bytes take at
# 50 Mbit/s. Needs nginx (tests/operator/lib.sh), zstd, dpkg-deb and python3.
# Default package: libwebkit2gtk-4.1-0 (one 92 MB library).
set -euo pipefail
PACKAGE=${1:-libwebkit2gtk-4.1-0}
OLD=${2:-}
NEW=${3:-}
BUILD=${4:-build}
if [ $# -eq 2 ]; then BUILD=$2; OLD=; fi
PUBLISH=$PWD/$BUILD/bin/publish
CLI=$PWD/$BUILD/bin/launcher-cli
for tool in "$PUBLISH" "$CLI"; do
  [ -x "$tool" ] || { echo "no $tool (build publish and launcher-cli)" >&2; exit 1; }
done
command -v zstd >/dev/null || { echo "needs zstd" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/release-patch-bench.XXXXXX")
source "$(dirname "$0")/../tests/operator/lib.sh"
trap 'stop_servers; rm -rf "$WORK"' EXIT
now() { date +%s.%N; }
since() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.1f", a - b }'; }

if [ -z "$OLD" ]; then
  # madison: "name | version | archive"; the security archive's line names it.
  OLD=$(apt-cache madison "$PACKAGE" | awk -F'|' '$3 !~ /security|updates/ { gsub(/ /, "", $2); print $2; exit }')
  NEW=$(apt-cache madison "$PACKAGE" | awk -F'|' '$3 ~ /security/ { gsub(/ /, "", $2); print $2; exit }')
  [ -n "$OLD" ] && [ -n "$NEW" ] || { echo "no stable and security versions of $PACKAGE here" >&2; exit 1; }
fi
echo "$PACKAGE $OLD -> $NEW, in $WORK"
mkdir -p "$WORK/debs"
(cd "$WORK/debs" && apt-get download -q "$PACKAGE=$OLD" "$PACKAGE=$NEW" >/dev/null 2>&1)
tree() { # VERSION DIR: the package's files, links to files made copies; links to
  # folders (which would copy whole subtrees again) and dangling ones left out
  local deb dir=$WORK/$2 link
  deb=$(ls "$WORK/debs/"*"_$(sed 's/:/%3a/' <<<"$1")_"*.deb)
  mkdir -p "$dir"
  dpkg-deb -x "$deb" "$dir"
  while IFS= read -r -d '' link; do
    if [ -f "$link" ]; then cp --remove-destination "$(readlink -f "$link")" "$link"; else rm -f "$link"; fi
  done < <(find "$dir" -type l -print0)
  find "$dir" -type d -empty -delete # folders that held only links: publish has nothing to say of them
}
tree "$OLD" v1
tree "$NEW" v2
changed=()
while IFS= read -r f; do
  cmp -s "$WORK/v1/$f" "$WORK/v2/$f" || changed+=("$f")
done < <(cd "$WORK/v2" && find . -type f | sed 's|^\./||' | sort)
echo "trees: $(du -sh "$WORK/v1" | cut -f1) and $(du -sh "$WORK/v2" | cut -f1), $(find "$WORK/v2" -type f | wc -l) files," \
     "${#changed[@]} changed or new"

# Per changed file present in both: zstd -19 --long and bsdiff patches.
zstd_sum=0 bsdiff_sum=0 best_sum=0
have_bsdiff=$(command -v bsdiff >/dev/null && echo yes || echo no)
declare -A zstd_size bsdiff_size
for f in "${changed[@]}"; do
  [ -f "$WORK/v1/$f" ] || continue
  z=$(zstd -q -19 --long=31 --patch-from="$WORK/v1/$f" -c "$WORK/v2/$f" 2>/dev/null | wc -c)
  zstd_size[$f]=$z
  zstd_sum=$((zstd_sum + z))
  b=$z
  if [ "$have_bsdiff" = yes ]; then
    bsdiff "$WORK/v1/$f" "$WORK/v2/$f" "$WORK/patch.bsdiff"
    b=$(stat -c %s "$WORK/patch.bsdiff")
    bsdiff_size[$f]=$b
    bsdiff_sum=$((bsdiff_sum + b))
  fi
  best_sum=$((best_sum + (b < z ? b : z)))
done

# Publishes v1 and v2 into OUT with the options given; a player installs v1 first.
declare -A publish_s update_s wire peak manifest
for mode in today new; do
  opts=(--quiet)
  # Today's: the zstd kind alone, at level 3, for files of 1 MiB and more.
  [ "$mode" = today ] && opts+=(--patch-kinds zstd --patch-level 3 --patch-min-size 1048576)
  mkdir -p "$WORK/game-$mode"
  cp -a "$WORK/v1/." "$WORK/game-$mode/"
  "$PUBLISH" "${opts[@]}" "$WORK/game-$mode" "$WORK/out-$mode" >/dev/null
  start_nginx_static "$WORK/out-$mode" || exit 1
  mkdir -p "$WORK/player-$mode"
  "$CLI" --base-address "$STATIC_URL" --game-path game --dir "$WORK/player-$mode" >/dev/null 2>&1 || true
  stop_servers
  rm -rf "$WORK/game-$mode"
  mkdir -p "$WORK/game-$mode"
  cp -a "$WORK/v2/." "$WORK/game-$mode/"
  t=$(now)
  "$PUBLISH" "${opts[@]}" --verbose "$WORK/game-$mode" "$WORK/out-$mode" >"$WORK/publish-$mode.txt"
  publish_s[$mode]=$(since "$t")
  start_nginx_static "$WORK/out-$mode" || exit 1
  t=$(now)
  "$CLI" --base-address "$STATIC_URL" --game-path game --dir "$WORK/player-$mode" >/dev/null 2>&1 &
  pid=$!
  # Peak memory of its own (anonymous; mapped files' pages are the system's to drop).
  anon=0
  while kill -0 "$pid" 2>/dev/null; do
    a=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ "${a:-0}" -gt "$anon" ] && anon=$a
    sleep 0.05
  done
  wait "$pid" || echo "launcher-cli failed ($mode)" >&2
  update_s[$mode]=$(since "$t")
  peak[$mode]=$((anon / 1024))
  wire[$mode]=$(nginx_bytes_sent "$STATIC_WORK")
  manifest[$mode]=$(nginx_bytes_sent "$STATIC_WORK" ' /files\.xml ')
  stop_servers
  diff -rq "$WORK/v2" "$WORK/player-$mode" 2>/dev/null | grep -v "^Only in $WORK/player-$mode" &&
    echo "the $mode player did not end at the second version" >&2
done

# The full objects of the changed files, as the second publish wrote them.
full_sum=$(python3 - "$WORK/out-new/files.xml" "${changed[@]}" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
total = 0
for path in sys.argv[2:]:
    # The manifest writes "\" between folders.
    m = re.search(r'path="%s" size="(\d+)"' % re.escape(path.replace("/", "\\")), text)
    total += int(m.group(1)) if m else 0
print(total)
PY
)
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", b ? a / b : 0 }'; }
echo
echo "Per changed file (publish --verbose):"
grep '^patch ' "$WORK/publish-new.txt" || true
for f in "${changed[@]}"; do
  [ -n "${zstd_size[$f]:-}" ] || continue
  echo "  $f: zstd -19 --long $(mb "${zstd_size[$f]}"), bsdiff $([ "$have_bsdiff" = yes ] && mb "${bsdiff_size[$f]}" || echo '-')"
done
echo
echo "changed files compressed whole (the full objects): $(mb "$full_sum")"
echo "zstd -19 --long per file:                           $(mb "$zstd_sum")"
[ "$have_bsdiff" = yes ] && echo "bsdiff per file:                                    $(mb "$bsdiff_sum")"
echo "per-file best of those:                             $(mb "$best_sum")"
for mode in today new; do
  echo "update on the wire, $mode: $(mb "${wire[$mode]}") ($(ratio "${wire[$mode]}" "$best_sum") of the per-file best;" \
       "the manifest $(mb "${manifest[$mode]}") of it);" \
       "publish of v2 ${publish_s[$mode]} s; launcher update ${update_s[$mode]} s, peak ${peak[$mode]} MiB of its own;" \
       "the bytes at 50 Mbit/s: $(awk -v b="${wire[$mode]}" 'BEGIN { printf "%.1f", b * 8 / 50e6 }') s"
done
echo "new against today: $(ratio "${wire[new]}" "${wire[today]}") of the bytes"
echo "load: $(uptime)"
