#!/usr/bin/env bash
# Transfer and verification benchmarks, run by hand, side by side with the plain
# tools they compete with. Data lives under $WORK (default /tmp/transfer-bench).
#   bench/transfer_bench.sh BUILD_DIR [full|quick|small|install|rss|unpack|against]...
# Sizes: INSTALL_MB (default 500), FULL_MB (1000), QUICK_FILES (100000), SMALL_FILES (5000), RSS_MB (1000),
# UNPACK_MB (1000, the single large file of the unpack benchmark, which needs lbzip2 installed);
# RUNS alternating runs for the quick (7) and full (3) checks and against (3); OTHER_BUILD for against. BUILD_DIR is configured with
# -DLAUNCHER_BUILD_BENCH=ON (the quick check also runs bin/bench_check).
set -euo pipefail
BUILD=${1:?build folder}; shift
CLI=$BUILD/bin/launcher-cli
HERE=$(cd "$(dirname "$0")/.." && pwd)
WORK=${WORK:-/tmp/transfer-bench}
mkdir -p "$WORK"
now() { date +%s.%N; }
ratio() { python3 -c "print(f'{($1)/($2):.2f}')"; }
median() { python3 -c "import statistics,sys; print(f'{statistics.median(eval(a) for a in sys.argv[1:]):.3f}')" "$@"; }

# Writes files.xml for the files under $1 (objects $2/<path>.bz2 give the sizes when present).
manifest() {
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import hashlib, os, sys, struct
src, out, stamp = sys.argv[1], sys.argv[2], float(sys.argv[3])
ts = format(struct.unpack('<Q', struct.pack('<d', stamp))[0], 'x') if stamp else None
lines = ['<files>']
for root, _, names in os.walk(src):
    for n in sorted(names):
        p = os.path.join(root, n); rel = os.path.relpath(p, src)
        h = hashlib.md5(open(p, 'rb').read()).hexdigest()
        obj = os.path.join(out, rel + '.bz2')
        size = os.path.getsize(obj) if os.path.exists(obj) else os.path.getsize(p) + 1
        t = f' timestamp="{ts}"' if ts else ''
        lines.append(f'<normal path="{rel.replace("/", chr(92))}" size="{size}" hash="{h}"{t} />')
lines.append('</files>')
open(os.path.join(out, 'files.xml'), 'w').write('\n'.join(lines) + '\n')
PY
}

# Compresses every file of $1 into $2 as <path>.bz2 (two at a time).
objects() {
  (cd "$1" && find . -type f -printf '%P\n') | xargs -P2 -I{} sh -c 'mkdir -p "$(dirname "$2/{}")" && bzip2 -9 -c "$1/{}" > "$2/{}.bz2"' _ "$1" "$2"
}

serve() { # folder -> sets PORT and SERVER_PID
  cp "$HERE/server/download.php" "$1/"
  PORT=$((20000 + RANDOM % 20000))
  php -S 127.0.0.1:$PORT -t "$1" >/dev/null 2>&1 & SERVER_PID=$!
  sleep 1
}

run_full() {
  local d=$WORK/full n=1000 mb=${FULL_MB:-1000}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game $d/served
    for i in $(seq 1 $n); do head -c $((mb * 1000000 / n)) /dev/urandom > $d/game/f$i; done
    manifest $d/game $d/served; touch $d/done
  fi
  serve $d/served
  cat $d/game/* > /dev/null # warm cache
  local ours=() serial=() parallel=() runs=${RUNS:-3}
  for _ in $(seq $runs); do
    t0=$(now); "$CLI" --base-address http://127.0.0.1:$PORT/ --dir $d/game --full-check >/dev/null 2>&1 || echo "launcher-cli failed" >&2; t1=$(now)
    (cd $d/game && md5sum f* > /dev/null); t2=$(now)
    # Two md5sum processes, each over every other file.
    (cd $d/game && { ls | awk 'NR % 2 == 1' | xargs md5sum > /dev/null & ls | awk 'NR % 2 == 0' | xargs md5sum > /dev/null & wait; }); t3=$(now)
    ours+=("$t1-$t0"); serial+=("$t2-$t1"); parallel+=("$t3-$t2")
  done
  kill $SERVER_PID
  local a b c
  a=$(median "${ours[@]}"); b=$(median "${serial[@]}"); c=$(median "${parallel[@]}")
  echo "full check ${mb} MB / $n files, median of $runs: launcher $a s, md5sum serial $b s, 2x md5sum $c s; ratio vs 2x md5sum $(ratio $a $c)"
}

run_quick() {
  local d=$WORK/quick n=${QUICK_FILES:-100000} runs=${RUNS:-7}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game $d/served
    python3 -c "
import os
for i in range($n):
    dd='$d/game/d%03d' % (i % 100); os.makedirs(dd, exist_ok=True)
    open(dd + '/f%d' % i, 'w').write('x')"
    manifest $d/game $d/served 1.0; touch $d/done
  fi
  python3 -c "import struct,sys; open('$d/game/data.dat','wb').write(struct.pack('<d', 2.0))"
  serve $d/served
  find $d/game -type f > /dev/null
  # Whole runs and find alternate, so that both see the same machine; medians.
  local ours=() theirs=()
  for _ in $(seq $runs); do
    t0=$(now); "$CLI" --base-address http://127.0.0.1:$PORT/ --dir $d/game >/dev/null 2>&1 || echo "launcher-cli failed" >&2; t1=$(now)
    find $d/game -type f > /dev/null; t2=$(now)
    ours+=("$t1-$t0"); theirs+=("$t2-$t1")
  done
  kill $SERVER_PID
  local a b
  a=$(median "${ours[@]}"); b=$(median "${theirs[@]}")
  echo "quick check $n files, whole launcher-cli run (manifest transfer and parse included), median of $runs: launcher $a s, find $b s; ratio $(ratio $a $b)"
  # The verification step alone, against find in the same way.
  "$BUILD/bin/bench_check" $d/game $d/served/files.xml --runs $runs
}

install_vs_curl() { # name, source folder
  local d=$WORK/$1 src=$2
  serve $d/served
  rm -rf $d/out1 $d/out2; mkdir -p $d/out1 $d/out2
  t0=$(now); "$CLI" --base-address http://127.0.0.1:$PORT/ --dir $d/out1 >/dev/null 2>&1; t1=$(now)
  (cd $src && find . -type f -printf '%P\n') > $d/list
  local count=$(wc -l < $d/list)
  while read -r f; do mkdir -p "$d/out2/$(dirname "$f")"; curl -s "http://127.0.0.1:$PORT/$f.bz2" | bzip2 -d > "$d/out2/$f"; done < $d/list
  t2=$(now)
  kill $SERVER_PID
  diff -r -q $src $d/out1 | grep -v 'Only in' || true
  echo "$1: launcher $(ratio $t1-$t0 1)s, curl|bzip2 loop $(ratio $t2-$t1 1)s ($count requests); ratio $(ratio $t1-$t0 $t2-$t1)"
}

run_install_data() {
  local d=$WORK/install mb=${INSTALL_MB:-500}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game/big $d/game/small $d/served
    # Half in a few large files, half in 1,000 small ones; half random, half text-like.
    for i in 1 2 3 4 5; do head -c $((mb * 100000)) /dev/urandom > $d/game/big/r$i; done
    for i in $(seq 1 1000); do head -c $((mb * 250)) /dev/urandom > $d/game/small/r$i; base64 -w 100 $d/game/small/r$i > $d/game/small/t$i; truncate -s $((mb * 250)) $d/game/small/t$i; done
    objects $d/game $d/served; manifest $d/game $d/served; touch $d/done
  fi
}

run_install() {
  run_install_data
  install_vs_curl install $WORK/install/game
}

# A fresh install of the mixed tree by this build and by OTHER_BUILD's launcher-cli
# (an earlier commit built the same way), alternating, on the same server.
run_against() {
  local other=${OTHER_BUILD:?OTHER_BUILD: the build folder to compare with}/bin/launcher-cli
  local d=$WORK/install runs=${RUNS:-3} ours=() theirs=()
  run_install_data
  serve $d/served
  cat $(find $d/served -name '*.bz2') > /dev/null # warm cache
  for _ in $(seq $runs); do
    rm -rf $d/out1; mkdir -p $d/out1
    t0=$(now); "$CLI" --base-address http://127.0.0.1:$PORT/ --dir $d/out1 >/dev/null 2>&1 || echo "launcher-cli failed" >&2; t1=$(now)
    rm -rf $d/out1; mkdir -p $d/out1
    t2=$(now); "$other" --base-address http://127.0.0.1:$PORT/ --dir $d/out1 >/dev/null 2>&1 || echo "the other launcher-cli failed" >&2; t3=$(now)
    ours+=("$t1-$t0"); theirs+=("$t3-$t2")
  done
  kill $SERVER_PID
  diff -r -q $d/game $d/out1 | grep -v 'Only in' || true
  local a b
  a=$(median "${ours[@]}"); b=$(median "${theirs[@]}")
  echo "install against $OTHER_BUILD, median of $runs: this build $a s, the other $b s; ratio $(ratio $a $b)"
}

run_small() {
  local d=$WORK/small n=${SMALL_FILES:-5000}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game $d/served
    for i in $(seq 1 $n); do head -c $((1000 + RANDOM % 7000)) /dev/urandom > $d/game/f$i; done
    objects $d/game $d/served; manifest $d/game $d/served; touch $d/done
  fi
  install_vs_curl small $d/game
  echo "small: launcher requests = 1 manifest + $(python3 -c "
import os; s=sum(os.path.getsize('$d/served/'+f) for f in os.listdir('$d/served') if f.endswith('.bz2')); print(-(-s//18874368))") batches (at most; one per 18,874,368 gathered bytes) vs $n curl requests"
}

run_rss() {
  local d=$WORK/rss mb=${RSS_MB:-1000}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game $d/served
    # yes ends by SIGPIPE once head has enough, which pipefail would count as a failure.
    { yes "a fairly compressible line of game data $RANDOM" || true; } | head -c $((mb * 1000000)) > $d/game/huge
    objects $d/game $d/served; manifest $d/game $d/served; rm $d/game/huge; touch $d/done
  fi
  serve $d/served
  rm -rf $d/out; mkdir -p $d/out
  /usr/bin/time -f '%M' -o $d/rss "$CLI" --base-address http://127.0.0.1:$PORT/ --dir $d/out >/dev/null 2>&1 || true
  kill $SERVER_PID
  echo "rss: launcher-cli fetching one $mb MB file: peak RSS $(cat $d/rss) KB (target < 65536 KB)"
  rm -rf $d/out
}

# A fresh install against the plain decompressors over the same objects, side by
# side: single-core `bzip2 -dc`, and `lbzip2 -d` on every core as the practical
# limit; the launcher on one core and on two (taskset). Trees: the install
# benchmark's mixed tree, and one large file of text-like data.
unpack_tree() { # name, served folder, game folder
  local d=$1 served=$2 src=$3 runs=${RUNS:-3}
  serve $served
  local objs; objs=$(cd $served && find . -name '*.bz2' | sort)
  cat $(cd $served && find . -name '*.bz2' -printf "$served/%P\n") > /dev/null # warm cache
  local one=() two=() bz=() lbz=()
  for _ in $(seq $runs); do
    rm -rf $d/out; mkdir -p $d/out
    t0=$(now); taskset -c 0,1 "$CLI" --base-address http://127.0.0.1:$PORT/ --dir $d/out >/dev/null 2>&1 || echo "launcher-cli failed" >&2; t1=$(now)
    rm -rf $d/out; mkdir -p $d/out
    t2=$(now); taskset -c 0 "$CLI" --base-address http://127.0.0.1:$PORT/ --dir $d/out >/dev/null 2>&1 || echo "launcher-cli failed" >&2; t3=$(now)
    (cd $served && cat $objs | taskset -c 0 bzip2 -dc > /dev/null); t4=$(now)
    (cd $served && cat $objs | taskset -c 0,1 lbzip2 -d -n 2 > /dev/null); t5=$(now)
    two+=("$t1-$t0"); one+=("$t3-$t2"); bz+=("$t4-$t3"); lbz+=("$t5-$t4")
  done
  kill $SERVER_PID
  diff -r -q $src $d/out | grep -v 'Only in' || true
  rm -rf $d/out
  local a b c e
  a=$(median "${two[@]}"); b=$(median "${one[@]}"); c=$(median "${bz[@]}"); e=$(median "${lbz[@]}")
  echo "unpack $(basename $d), median of $runs: launcher 2 cores $a s, 1 core $b s; bzip2 -dc $c s; lbzip2 -d (2 cores) $e s"
  echo "  ratios vs bzip2 -dc: launcher 2 cores $(ratio $a $c) (target <= 0.55), 1 core $(ratio $b $c), lbzip2 $(ratio $e $c); launcher 1 core / 2 cores $(ratio $b $a)"
}

run_unpack() {
  command -v lbzip2 >/dev/null || { echo "unpack: install lbzip2 first" >&2; return 1; }
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  run_install_data
  unpack_tree $WORK/install $WORK/install/served $WORK/install/game
  local d=$WORK/unpack mb=${UNPACK_MB:-1000}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game $d/served
    # Text-like (base64 of random bytes), so that it packs as game data does, about 4:3.
    # base64 ends by SIGPIPE once head has enough, which pipefail would count as a failure.
    { head -c $((mb * 750000)) /dev/urandom | base64 -w 100 || true; } | head -c $((mb * 1000000)) > $d/game/large.pak
    lbzip2 -9 -n 2 -c $d/game/large.pak > $d/served/large.pak.bz2
    manifest $d/game $d/served; touch $d/done
  fi
  unpack_tree $d $d/served $d/game
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

for what in "${@:-full quick small install rss}"; do
  for w in $what; do "run_$w"; done
done
