#!/usr/bin/env bash
# The README's two commands as a new user meets them: makes a minimal Debian 12
# chroot (debootstrap's minbase variant, nothing added), puts a fresh clone of
# main into it and runs scripts/test.sh, then scripts/demo.sh --cli, inside.
# The machines we build on carry packages a fresh one lacks; this finds what
# scripts/install-deps.sh forgets. It stops at the first failing step and says
# how long each step took.
#
# Run by hand, as root, before resolving anything that changes what is
# installed; not in CI: it takes as long as the whole test command and more.
#
#   scripts/fresh-machine.sh [BRANCH]      what to clone (default main)
#
#   FRESH_CACHE   where the base system's tarball is kept between runs
#                 (default /var/cache/fresh-machine; delete it for a new base)
#   FRESH_MIRROR  the Debian mirror (default: this machine's apt source for bookworm)
#   FRESH_KEEP=1  keep the chroot after a run that passed (one that failed is kept)
#   FRESH_STEPS=install  stop after scripts/install-deps.sh and check, with
#                 scripts/check-deps.sh, that every command, runtime and library
#                 the builds and tests call is there; builds nothing (minutes,
#                 not hours: for a change to what is installed)
#   SKIP_SANITIZERS=1, SKIP_FUZZ=1 reach scripts/test.sh as the README says.
set -euo pipefail

SUITE=bookworm
BRANCH=${1:-main}
STEPS=${FRESH_STEPS:-all}
case $STEPS in
  all | install) ;;
  *) echo "FRESH_STEPS is \"all\" or \"install\", not \"$STEPS\"" >&2; exit 2 ;;
esac
SELF=$(readlink -f "$0")
REPO_DIR=$(cd "$(dirname "$SELF")/.." && pwd)

[ "$(id -u)" -eq 0 ] || { echo "run as root: a chroot needs mounts" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "debootstrap is missing: apt-get install debootstrap" >&2; exit 2; }

# Everything below mounts inside a private mount namespace: nothing reaches the
# machine's own mounts, and what is left mounted goes away with the namespace.
if [ "${FRESH_MACHINE_NAMESPACE:-}" != 1 ]; then
  FRESH_MACHINE_NAMESPACE=1 exec unshare --mount --propagation private "$SELF" "$@"
fi

# The first URI of an enabled apt source that serves SUITE, in either format.
host_mirror() {
  local suite=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (enabled && uri != "" && index(" " types " ", " deb ") && index(" " suites " ", " " suite " ")) {
          print uri; found = 1; exit
        }
        uri = ""; types = ""; suites = ""; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
      END { if (!found) flush() }' "$f"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk -v suite="$suite" '
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      if ($(i + 1) == suite) { print $i; exit }
    }'
  return 0
}

MIRROR=${FRESH_MIRROR:-$(host_mirror "$SUITE" | head -n1 || true)}
MIRROR=${MIRROR:-http://deb.debian.org/debian}
SECURITY=$(host_mirror "$SUITE-security" | head -n1 || true)
SECURITY=${SECURITY:-http://deb.debian.org/debian-security}
CACHE=${FRESH_CACHE:-/var/cache/fresh-machine}
BASE_TAR=$CACHE/$SUITE-minbase-$(dpkg --print-architecture).tar

WORK=$(mktemp -d /var/tmp/fresh-machine.XXXXXX)
ROOT=$WORK/root
LOGS=$WORK/logs
mkdir -p "$ROOT" "$LOGS"
SRC=/root/src

STEP_NAMES=()
STEP_TIMES=()
STEP_RESULTS=()

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# Processes whose root is the chroot: daemons a step left behind would keep
# its mounts busy.
chroot_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$ROOT" ] && echo "${p#/proc/}"
  done
  return 0
}

cleanup() {
  local rc=$? pids i m
  trap - EXIT INT TERM
  mapfile -t pids < <(chroot_pids)
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      mapfile -t pids < <(chroot_pids)
      [ ${#pids[@]} -eq 0 ] && break
      sleep 0.1
    done
    [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  # Deepest first, so that /dev/shm goes before /dev.
  awk -v r="$ROOT" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r |
    while read -r m; do
      umount "$m" 2>/dev/null || umount -l "$m" || echo "could not unmount $m" >&2
    done
  if awk -v r="$ROOT" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "something is still mounted under $ROOT; it is left in place" >&2
  elif [ "$rc" -eq 0 ] && [ "${FRESH_KEEP:-0}" != 1 ]; then
    rm -rf --one-file-system "$ROOT"
  else
    echo "The chroot is kept in $ROOT (remove it with: rm -rf --one-file-system $ROOT)"
  fi
  echo "Logs: $LOGS"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

summary() {
  local i
  echo
  echo "== Summary"
  for i in "${!STEP_NAMES[@]}"; do
    printf '  %-28s %9s  %s\n' "${STEP_NAMES[$i]}" "${STEP_TIMES[$i]}" "${STEP_RESULTS[$i]}"
  done
}

# step NAME COMMAND...: runs COMMAND with its whole output in a log; the
# terminal sees the scripts' own headings with the time into the step when each
# came. Stops the run at the first failure.
step() {
  local name=$1 start=$SECONDS rc=0 log
  shift
  log=$LOGS/$(( ${#STEP_NAMES[@]} + 1 ))-$(tr -c 'a-zA-Z0-9.\n-' '_' <<<"$name").log
  echo "== $name (log: $log)"
  (
    set +e
    (set -e; "$@") 2>&1 | tee "$log" | grep --line-buffered -E '^(== |Installing:|missing:|All tests passed|The player|Everything the builds)' |
      while IFS= read -r line; do printf '  %8s  %s\n' "$(minutes $((SECONDS - start)))" "$line"; done
    exit "${PIPESTATUS[0]}"
  ) &
  wait $! || rc=$?
  STEP_NAMES+=("$name")
  STEP_TIMES+=("$(minutes $((SECONDS - start)))")
  if [ $rc -eq 0 ]; then
    STEP_RESULTS+=("passed")
    return 0
  fi
  STEP_RESULTS+=("FAILED (exit $rc)")
  summary
  echo
  echo "First failure: $name (exit $rc). Its last lines ($log):"
  tail -n 40 "$log" | sed 's/^/  /'
  exit 1
}

make_base() {
  if [ -f "$BASE_TAR" ]; then
    echo "base system from $BASE_TAR"
    tar -xpf "$BASE_TAR" --numeric-owner -C "$ROOT"
    return
  fi
  debootstrap --variant=minbase "$SUITE" "$ROOT" "$MIRROR"
  mkdir -p "$CACHE"
  tar -cpf "$BASE_TAR.part" --numeric-owner -C "$ROOT" .
  mv "$BASE_TAR.part" "$BASE_TAR"
  echo "base system kept in $BASE_TAR"
}

# What a machine has that a bare chroot lacks: the archive's updates, name
# resolution, /proc, /sys, /dev with its ptys and shared memory, and /run.
# Services the packages would start at installation stay off: no init runs here.
setup_chroot() {
  cat >"$ROOT/etc/apt/sources.list" <<EOF
deb $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb $SECURITY $SUITE-security main
EOF
  cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
  chmod 755 "$ROOT/usr/sbin/policy-rc.d"
  mount -t proc proc "$ROOT/proc"
  mount -t sysfs sysfs "$ROOT/sys"
  mount --bind /dev "$ROOT/dev"
  mount --bind /dev/pts "$ROOT/dev/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$ROOT/dev/shm"
  mount -t tmpfs -o mode=755,nosuid,nodev run "$ROOT/run"
  mkdir -m 1777 "$ROOT/run/lock"
}

clone() {
  git clone --no-hardlinks --branch "$BRANCH" \
    "$(git -C "$REPO_DIR" rev-parse --path-format=absolute --git-common-dir)" "$ROOT$SRC"
  git -C "$ROOT$SRC" log -1 --format='%h %s'
}

# A login's environment and nothing of ours, but the README's switches.
in_chroot() {
  local env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb) v
  for v in SKIP_SANITIZERS SKIP_FUZZ; do
    [ -z "${!v:-}" ] || env+=("$v=${!v}")
  done
  chroot "$ROOT" /usr/bin/env -i "${env[@]}" /bin/bash -c "cd $SRC && $*"
}

echo "Fresh $SUITE machine in $ROOT (mirror $MIRROR), branch $BRANCH, steps: $STEPS"
if [ -f "$BASE_TAR" ]; then base="base system (cached)"; else base="base system (debootstrap)"; fi
step "$base" make_base
step "chroot set-up" setup_chroot
step "clone of $BRANCH" clone
if [ "$STEPS" = install ]; then
  step "scripts/install-deps.sh" in_chroot scripts/install-deps.sh
  step "scripts/check-deps.sh" in_chroot scripts/check-deps.sh
  summary
  echo
  echo "scripts/install-deps.sh installs all the builds and tests call on a fresh $SUITE machine."
  exit 0
fi
step "scripts/test.sh" in_chroot scripts/test.sh
step "scripts/demo.sh --cli" in_chroot scripts/demo.sh --cli
summary
echo
echo "The README's two commands passed on a fresh $SUITE machine."
