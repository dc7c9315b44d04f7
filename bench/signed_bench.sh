#!/usr/bin/env bash
# Signed against unsigned updates, side by side, run by hand: a fresh install of one
# tree, and a quick check of QUICK_FILES entries, each by launcher-cli alternately
# with a public key (signature, serial, expiry, SHA-256 of every unpacked byte)
# and without one, against the same objects. Data lives under $WORK.
#   bench/signed_bench.sh BUILD_DIR [install|quick]...
# Sizes: INSTALL_MB (default 100), QUICK_FILES (100000); RUNS alternating runs (11).
# BUILD_DIR is configured with -DLAUNCHER_BUILD_BENCH=ON (for bin/bench_sign).
set -euo pipefail
BUILD=${1:?build folder}; shift
CLI=$BUILD/bin/launcher-cli
HERE=$(cd "$(dirname "$0")/.." && pwd)
WORK=${WORK:-/tmp/signed-bench}
RUNS=${RUNS:-11}
mkdir -p "$WORK"
now() { date +%s.%N; }
ratio() { python3 -c "print(f'{($1)/($2):.3f}')"; }
median() { python3 -c "import statistics,sys; print(f'{statistics.median(eval(a) for a in sys.argv[1:]):.3f}')" "$@"; }
# The lower quartile: on a shared machine a run now and then takes much longer for
# reasons of its own, and a median of few runs may land among those.
quartile() { python3 -c "import statistics,sys; print(f'{statistics.quantiles([eval(a) for a in sys.argv[1:]], n=4)[0]:.3f}')" "$@"; }

# files.xml for the files under $1 into $2 (unsigned) and $3 (with sha256, serial
# and expiry); object sizes from $2/<path>.bz2 when present. $4: time stamp.
manifests() {
  python3 - "$1" "$2" "$3" "${4:-0}" <<'PY'
import hashlib, os, struct, sys
src, plain, sealed, stamp = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
ts = format(struct.unpack('<Q', struct.pack('<d', stamp))[0], 'X') if stamp else None
a, b = ['<files>'], ['<files serial="1" expires="2099-01-01T00:00:00Z">']
for root, _, names in os.walk(src):
    for n in sorted(names):
        p = os.path.join(root, n); rel = os.path.relpath(p, src)
        if rel in ('data.dat', 'serial.dat'): continue
        data = open(p, 'rb').read()
        obj = os.path.join(plain, rel + '.bz2')
        size = os.path.getsize(obj) if os.path.exists(obj) else len(data) + 1
        t = f' timestamp="{ts}"' if ts else ''
        head = f'<normal path="{rel.replace("/", chr(92))}" size="{size}" hash="{hashlib.md5(data).hexdigest()}"'
        a.append(f'{head}{t}/>')
        b.append(f'{head} sha256="{hashlib.sha256(data).hexdigest()}"{t}/>')
open(os.path.join(plain, 'files.xml'), 'w').write('\n'.join(a + ['</files>']) + '\n')
open(os.path.join(sealed, 'files.xml'), 'w').write('\n'.join(b + ['</files>']) + '\n')
PY
}

objects() { # every file of $1 into $2 as <path>.bz2, two at a time
  (cd "$1" && find . -type f -printf '%P\n') | xargs -P2 -I{} sh -c 'mkdir -p "$(dirname "$2/{}")" && bzip2 -9 -c "$1/{}" > "$2/{}.bz2"' _ "$1" "$2"
}

# Both folders served by one PHP server: .../u/ unsigned, .../s/ signed.
serve() {
  cp "$HERE/server/download.php" "$1/u/"; cp "$HERE/server/download.php" "$1/s/"
  PORT=$((20000 + RANDOM % 20000))
  php -S 127.0.0.1:$PORT -t "$1" >/dev/null 2>&1 & SERVER_PID=$!
  sleep 1
}

prepare() { # folder, stamp
  local d=$1
  manifests $d/game $d/u $d/s "$2"
  (cd $d/u && find . -name '*.bz2' -printf '%P\n') | while read -r f; do mkdir -p "$(dirname "$d/s/$f")"; ln -f "$d/u/$f" "$d/s/$f"; done
  "$BUILD/bin/bench_sign" $d/s/files.xml > $d/key
}

# One alternating series: $1 label, $2 setup command run before each run (may be :), $3 folder to run in.
series() {
  local label=$1 setup=$2 dir=$3 key signed=() plain=()
  key=$(cat $WORK/$label/key)
  for i in $(seq $RUNS); do
    for mode in $([ $((i % 2)) = 0 ] && echo "s u" || echo "u s"); do
      eval "$setup"
      local t0 t1
      if [ $mode = s ]; then
        t0=$(now); "$CLI" --base-address http://127.0.0.1:$PORT/s/ --public-key "$key" --dir "$dir" >/dev/null 2>&1 || echo "signed run failed" >&2; t1=$(now)
        signed+=("$t1-$t0")
      else
        t0=$(now); "$CLI" --base-address http://127.0.0.1:$PORT/u/ --dir "$dir" >/dev/null 2>&1 || echo "unsigned run failed" >&2; t1=$(now)
        plain+=("$t1-$t0")
      fi
    done
  done
  local a b
  a=$(median "${signed[@]}"); b=$(median "${plain[@]}")
  echo "$label: median of $RUNS alternating runs: signed $a s, unsigned $b s; signed/unsigned $(ratio $a $b) (target: at most 1.10)"
  a=$(quartile "${signed[@]}"); b=$(quartile "${plain[@]}")
  echo "$label: lower quartiles: signed $a s, unsigned $b s; signed/unsigned $(ratio $a $b)"
}

run_install() {
  local d=$WORK/install mb=${INSTALL_MB:-100}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game/big $d/game/small $d/u $d/s
    # Half in a few large files, half in 500 small ones; half random, half text-like.
    for i in 1 2 3 4 5; do head -c $((mb * 100000)) /dev/urandom > $d/game/big/r$i; done
    for i in $(seq 1 500); do head -c $((mb * 500)) /dev/urandom > $d/game/small/r$i; base64 -w 100 $d/game/small/r$i > $d/game/small/t$i; truncate -s $((mb * 500)) $d/game/small/t$i; done
    objects $d/game $d/u; prepare $d 0; touch $d/done
  fi
  serve $d
  series install "rm -rf $d/dest; mkdir $d/dest" $d/dest
  kill $SERVER_PID
  echo "install: $mb MB in $(find $d/game -type f | wc -l) files"
}

run_quick() {
  local d=$WORK/quick n=${QUICK_FILES:-100000}
  if [ ! -f $d/done ]; then
    rm -rf $d; mkdir -p $d/game $d/u $d/s
    python3 -c "
import os
for i in range($n):
    dd='$d/game/d%03d' % (i % 100); os.makedirs(dd, exist_ok=True)
    open(dd + '/f%d' % i, 'w').write('x')"
    prepare $d 1.0; touch $d/done
  fi
  # A stored time stamp newer than every entry: the quick check trusts every present file.
  python3 -c "import struct; open('$d/game/data.dat','wb').write(struct.pack('<d', 2.0))"
  serve $d
  find $d/game -type f > /dev/null
  series quick : $d/game
  kill $SERVER_PID
  echo "quick: $n entries; manifests $(stat -c %s $d/u/files.xml) and $(stat -c %s $d/s/files.xml) bytes"
}

[ $# -gt 0 ] || set -- install quick
for what in "$@"; do run_$what; done
