#!/usr/bin/env bash
# Release management end to end: publish writes one folder, nginx serves it as a
# static host, launcher-cli updates installations from it.
# - removal: what the publisher removed (files, whole folders) goes; the player's
#   own files and a removed file the player changed stay; a failed run and a
#   run without a record of what was installed delete nothing;
# - channels: default and beta side by side, an installation switching to beta
#   and back (only what differs travels, beta's extra files go, the choice is
#   remembered), the same signed;
# - staged rollout to 20 installations: 0%, 50%, widened to 70%, then everyone,
#   each installation moving exactly when the number it drew says so;
# - rollback after a full rollout, signed: the previous tree comes back with a
#   higher serial, fetching only what differs; a fresh installation gets it;
# - a launcher release rolled out to half of the installations.
# Store objects asked for are counted from nginx's access log, run by run.
# Usage: release_test.sh PUBLISH_BINARY LAUNCHER_CLI_BINARY
set -euo pipefail
PUBLISH=$1
CLI=$2
INSTALLATIONS=${INSTALLATIONS:-20}
source "$(dirname "$0")/lib.sh"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/release-test.XXXXXX")
trap 'stop_servers; [ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
die() { echo "FAIL: $*" >&2; exit 1; }
OUT=$WORK/pub

# Writes FILE with the given lines, making its folder.
put() {
  local file=$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

# Publishes TREE into OUT (further options follow); a refusal ends the test.
pub() {
  local tree=$1
  shift
  # Without packs: each fetched file is then a request of its own, which the runs count.
  "$PUBLISH" --quiet --no-packs "$tree" "$OUT" "$@" >"$WORK/publish.out" 2>&1 ||
    die "publish $* exited $?: $(tail -5 "$WORK/publish.out")"
}

# The files of NEW that OLD lacks or holds with other content: what an update
# from OLD to NEW has to fetch, one store object each (the fixtures hold no two
# files with the same content, and none large enough for a patch).
differing() {
  local old=$1 new=$2 n=0 f
  while IFS= read -r -d '' f; do
    cmp -s "$old/$f" "$new/$f" || n=$((n + 1))
  done < <(cd "$new" && find . -type f -print0)
  echo "$n"
}

# Runs launcher-cli in the installation DIR (further options follow); its
# output goes to DIR.out. Leaves the access log lines of the run in
# LAST_REQUESTS and the number of store objects it asked for in LAST_GETS.
run() {
  local dir=$1 start status=0
  shift
  mkdir -p "$dir"
  start=$(wc -l <"$LOG")
  timeout 300 "$CLI" --base-address "$URL" --game-path game.exe --dir "$dir" "$@" >"$dir.out" 2>&1 || status=$?
  LAST_REQUESTS=$(tail -n +$((start + 1)) "$LOG")
  LAST_GETS=$(grep -c '"GET /store/' <<<"$LAST_REQUESTS" || true)
  return "$status"
}
last_out() { tail -3 "$1.out" | tr '\n' ' '; }

# A file of the player's in the installation DIR, also written into DIR.own,
# which holds what the player keeps there.
player_writes() {
  local dir=$1 path=$2 text=$3
  put "$dir/$path" "$text"
  put "$dir.own/$path" "$text"
}

# The installation DIR holds exactly TREE and the player's own files (the
# launcher's *.dat files aside); the difference is left in $WORK/diff.out.
holds() {
  local dir=$1 tree=$2 want=$WORK/want
  rm -rf "$want"
  cp -a "$tree" "$want"
  if [ -d "$dir.own" ]; then cp -a "$dir.own/." "$want/"; fi
  diff -r -x '*.dat' "$want" "$dir" >"$WORK/diff.out" 2>&1
}
differences() { head -5 "$WORK/diff.out" | tr '\n' ' '; }

# Checks that installation DIR holds TREE after a run that had to fetch WANT_GETS objects.
check_run() {
  local what=$1 dir=$2 tree=$3 want_gets=$4
  holds "$dir" "$tree" || fail "$what: the folder differs: $(differences)"
  [ "$LAST_GETS" -eq "$want_gets" ] ||
    fail "$what: $LAST_GETS store objects asked for, $want_gets differ;" \
      "$(grep '^Downloading ' "$dir.out" | grep -v 'updates list' | tr '\n' ' ')"
}

# The serial on the root of a manifest.
serial_of() { grep -o -m1 '<files [^>]*serial="[0-9]*"' "$1" | grep -o '[0-9]*"$' | tr -d '"'; }
# The store object a manifest names for PATH ("dir\file", as in the manifest).
object_of() {
  grep -F "path=\"$2\"" "$1" | grep -o 'object="[0-9a-f]*"' | head -1 | cut -d'"' -f2
}

# ---------------------------------------------------------------- removal
V1=$WORK/trees/v1
V2=$WORK/trees/v2
put "$V1/readme.txt" "the same in both versions"
put "$V1/data/keep.txt" "kept data"
put "$V1/data/change.txt" "data of version 1"
put "$V1/data/drop.txt" "dropped by version 2"
put "$V1/data/tuned.cfg" "dropped by version 2, changed by the player"
put "$V1/old/a.txt" "a folder version 2 drops"
put "$V1/old/sub/b.txt" "deeper in the folder version 2 drops"
put "$V1/maps/m1.map" "a folder version 2 drops, where the player keeps a file"
cp -a "$V1" "$V2"
rm -r "$V2/data/drop.txt" "$V2/data/tuned.cfg" "$V2/old" "$V2/maps"
put "$V2/data/change.txt" "data of version 2, changed"
put "$V2/data/new.txt" "new in version 2"

pub "$V1"
start_nginx_static "$OUT" || die "nginx did not start"
URL=$STATIC_URL
LOG=$STATIC_WORK/logs/access.log

P=$WORK/removal/player     # keeps files of its own
N=$WORK/removal/no-record  # its record of what it installed is lost
for dir in "$P" "$N"; do
  run "$dir" || fail "removal: install of version 1 in $dir: exit $? $(last_out "$dir")"
  check_run "removal: install of version 1" "$dir" "$V1" "$(differing /dev/null "$V1")"
  [ -f "$dir/installed.dat" ] || fail "removal: no installed.dat after a complete run"
done
player_writes "$P" saves/slot1.sav "the player's save"
player_writes "$P" maps/custom.map "the player's map"
player_writes "$P" data/tuned.cfg "the player's settings"
rm "$N/installed.dat"
# Without a record nothing is deleted: what version 2 dropped stays, as it was.
for f in data/drop.txt data/tuned.cfg old maps; do
  mkdir -p "$(dirname "$N.own/$f")"
  cp -a "$V1/$f" "$N.own/$f"
done

pub "$V2"
# A run that fails (an object the server lost) deletes nothing.
hidden=$(object_of "$OUT/files.xml" 'data\new.txt')
[ -n "$hidden" ] || die "the manifest names no object for data\\new.txt"
mv "$OUT/store/${hidden:0:2}/$hidden" "$WORK/hidden-object"
if run "$P"; then
  fail "removal: a run with an object missing on the server ended with exit 0"
else
  [ -f "$P/data/drop.txt" ] && [ -f "$P/old/sub/b.txt" ] && [ -f "$P/maps/m1.map" ] ||
    fail "removal: a failed run deleted what version 2 dropped"
fi
mv "$WORK/hidden-object" "$OUT/store/${hidden:0:2}/$hidden"
run "$P" || fail "removal: update to version 2: exit $? $(last_out "$P")"
holds "$P" "$V2" || fail "removal: after the update to version 2: $(differences)"
[ -d "$P/old" ] && fail "removal: the folder version 2 dropped is still there"
run "$N" || fail "removal: update to version 2 without a record: exit $? $(last_out "$N")"
check_run "removal: update to version 2 without a record" "$N" "$V2" "$(differing "$V1" "$V2")"

# ---------------------------------------------------------------- channels
S=$WORK/trees/stable
B=$WORK/trees/beta
put "$S/game.cfg" "stable settings"
put "$S/data/levels.txt" "levels 1 to 10"
put "$S/data/units.txt" "units, stable balance"
put "$S/media/menu.txt" "menu"
put "$S/media/sounds.txt" "sounds"
cp -a "$S" "$B"
put "$B/data/units.txt" "units, beta balance"
put "$B/media/menu.txt" "menu with the beta's new entries"
put "$B/data/levels-beta.txt" "levels 11 and 12"
put "$B/beta/notes.txt" "what the beta tries"
put "$B/beta/extra/tool.txt" "a beta tool"
pub "$S"
pub "$B" --channel beta --channel-description "Public beta"
grep -q '<channel name="beta" description="Public beta"/>' "$OUT/channels.xml" ||
  fail "channels: channels.xml does not list beta: $(cat "$OUT/channels.xml" 2>&1)"
to_beta=$(differing "$S" "$B")
to_default=$(differing "$B" "$S")

# Follows the default channel, beta, beta remembered, default, default remembered.
# Arguments: a label for the messages, the installation, then options for every
# run (a public key).
switch_channels() {
  local what="channels ($1)" c=$2
  shift 2
  run "$c" "$@" || fail "$what: install from the default channel: exit $? $(last_out "$c")"
  check_run "$what: install from the default channel" "$c" "$S" "$(differing /dev/null "$S")"
  player_writes "$c" saves/game1.sav "the player's save in $c"
  run "$c" --channel beta "$@" || fail "$what: switch to beta: exit $? $(last_out "$c")"
  check_run "$what: switch to beta" "$c" "$B" "$to_beta"
  run "$c" "$@" || fail "$what: run on the remembered beta: exit $? $(last_out "$c")"
  check_run "$what: run on the remembered beta" "$c" "$B" 0
  grep -q '"GET /channels/beta/files.xml' <<<"$LAST_REQUESTS" ||
    fail "$what: a run without --channel did not follow the remembered beta"
  run "$c" --channel default "$@" || fail "$what: switch back to default: exit $? $(last_out "$c")"
  check_run "$what: switch back to default" "$c" "$S" "$to_default"
  run "$c" "$@" || fail "$what: run on the remembered default: exit $? $(last_out "$c")"
  check_run "$what: run on the remembered default" "$c" "$S" 0
  grep -q '"GET /channels/' <<<"$LAST_REQUESTS" && fail "$what: back on default, a run still read a channel's manifest"
  return 0
}
switch_channels unsigned "$WORK/channels/player"

# Signed: both channels signed, beta's serial above the default's, so that
# going back to the default is a lower serial than the one last accepted.
"$PUBLISH" --new-key "$WORK/key" >/dev/null 2>&1 || die "publish --new-key failed"
KEY=$("$PUBLISH" --public-key "$WORK/key" 2>/dev/null | tail -1)
pub "$S" --sign "$WORK/key"
for attempt in 1 2 3; do
  pub "$B" --channel beta --sign "$WORK/key"
  [ "$(serial_of "$OUT/channels/beta/files.xml")" -gt "$(serial_of "$OUT/files.xml")" ] && break
done
[ "$(serial_of "$OUT/channels/beta/files.xml")" -gt "$(serial_of "$OUT/files.xml")" ] ||
  die "beta's serial did not rise above the default's"
[ -f "$OUT/channels/beta/files.xml.sig" ] || fail "channels: beta's manifest was not signed"
switch_channels signed "$WORK/channels/signed" --public-key "$KEY"
[ -f "$WORK/channels/signed/serial.dat" ] && [ -f "$WORK/channels/signed/serial-beta.dat" ] ||
  fail "channels: the signed installation keeps no serial per channel"

# ---------------------------------------------------------------- staged rollout
W1=$WORK/trees/w1
W2=$WORK/trees/w2
put "$W1/game.cfg" "settings of release 1"
put "$W1/data/levels.txt" "levels of release 1"
put "$W1/data/units.txt" "units, unchanged"
put "$W1/data/gone.txt" "removed by release 2"
cp -a "$W1" "$W2"
rm "$W2/data/gone.txt"
put "$W2/data/levels.txt" "levels of release 2"
put "$W2/data/added.txt" "added by release 2"
to_w2=$(differing "$W1" "$W2")
# The channels above ended signed: going on unsigned is the operator's explicit choice.
pub "$W1" --unsigned
declare -a on  # the release each installation holds
declare -a number  # the number each drew
inst() { printf '%s/rollout/i%02d' "$WORK" "$1"; }
for i in $(seq 1 "$INSTALLATIONS"); do
  run "$(inst "$i")" || fail "rollout: install $i: exit $? $(last_out "$(inst "$i")")"
  check_run "rollout: install $i" "$(inst "$i")" "$W1" "$(differing /dev/null "$W1")"
  on[i]=1
done

# Runs every installation on a rollout to PERCENT; each moves to release 2
# exactly when its number is below PERCENT * 100, and keeps its number.
rollout_round() {
  local percent=$1 i dir n moved=0 want
  for i in $(seq 1 "$INSTALLATIONS"); do
    dir=$(inst "$i")
    run "$dir" || fail "rollout $percent%: installation $i: exit $? $(last_out "$dir")"
    if [ "$percent" -gt 0 ] || [ -f "$dir/rollout.dat" ]; then
      n=$(cat "$dir/rollout.dat" 2>/dev/null || echo missing)
      if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -gt 9999 ]; then
        fail "rollout $percent%: installation $i holds no number in rollout.dat: $n"
        continue
      fi
      [ -z "${number[i]:-}" ] || [ "${number[i]}" -eq "$n" ] ||
        fail "rollout $percent%: installation $i drew again (${number[i]}, now $n)"
      number[i]=$n
    else
      n=10000
    fi
    if [ "$n" -lt $((percent * 100)) ]; then
      want=2
      moved=$((moved + 1))
    else
      want=1
    fi
    if [ "$want" -eq 2 ]; then
      check_run "rollout $percent%: installation $i (number $n)" "$dir" "$W2" \
        "$([ "${on[i]}" -eq 2 ] && echo 0 || echo "$to_w2")"
    else
      check_run "rollout $percent%: installation $i (number $n)" "$dir" "$W1" 0
    fi
    on[i]=$want
  done
  echo "rollout $percent%: $moved of $INSTALLATIONS installations on release 2"
}
for percent in 0 50 70; do
  pub "$W2" --rollout "$percent"
  grep -q "<files [^>]*rollout=\"$percent\" rollout-manifest=\"rollout.xml\"" "$OUT/files.xml" ||
    fail "rollout $percent%: files.xml does not offer the rollout"
  rollout_round "$percent"
done
pub "$W2"
[ -f "$OUT/rollout.xml" ] && fail "rollout: rollout.xml is still there after the publish to everyone"
for i in $(seq 1 "$INSTALLATIONS"); do
  run "$(inst "$i")" || fail "rollout to everyone: installation $i: exit $? $(last_out "$(inst "$i")")"
  check_run "rollout to everyone: installation $i" "$(inst "$i")" "$W2" \
    "$([ "${on[i]}" -eq 2 ] && echo 0 || echo "$to_w2")"
done

# ---------------------------------------------------------------- rollback
# Release 3 is bad: it adds a file and changes one. Signed, so that the serial counts.
W3=$WORK/trees/w3
cp -a "$W2" "$W3"
put "$W3/data/levels.txt" "levels of release 3, broken"
put "$W3/bad/crash.txt" "added by release 3"
pub "$W2" --sign "$WORK/key"
pub "$W3" --sign "$WORK/key"
bad_serial=$(serial_of "$OUT/files.xml")
SIGNED=$(inst 1)    # runs with the public key
UNSIGNED=$(inst 2)  # without
STAYED=$(inst 3)    # never ran release 3
run "$SIGNED" --public-key "$KEY" || fail "rollback: signed update to release 3: exit $? $(last_out "$SIGNED")"
check_run "rollback: signed update to release 3" "$SIGNED" "$W3" "$(differing "$W2" "$W3")"
run "$UNSIGNED" || fail "rollback: update to release 3: exit $? $(last_out "$UNSIGNED")"
check_run "rollback: update to release 3" "$UNSIGNED" "$W3" "$(differing "$W2" "$W3")"
"$PUBLISH" --rollback "$OUT" --sign "$WORK/key" >"$WORK/rollback.out" 2>&1 ||
  die "publish --rollback exited $?: $(tail -5 "$WORK/rollback.out")"
rollback_serial=$(serial_of "$OUT/files.xml")
[ -n "$rollback_serial" ] && [ "$rollback_serial" -gt "$bad_serial" ] ||
  fail "rollback: the serial ${rollback_serial:-none} is not above release 3's $bad_serial"
back=$(differing "$W3" "$W2")
run "$SIGNED" --public-key "$KEY" || fail "rollback: signed run after the rollback: exit $? $(last_out "$SIGNED")"
check_run "rollback: signed run after the rollback" "$SIGNED" "$W2" "$back"
run "$UNSIGNED" || fail "rollback: run after the rollback: exit $? $(last_out "$UNSIGNED")"
check_run "rollback: run after the rollback" "$UNSIGNED" "$W2" "$back"
run "$STAYED" || fail "rollback: run of an installation that never took release 3: exit $? $(last_out "$STAYED")"
check_run "rollback: run of an installation that never took release 3" "$STAYED" "$W2" 0
FRESH=$WORK/rollback/fresh
run "$FRESH" --public-key "$KEY" || fail "rollback: fresh install after the rollback: exit $? $(last_out "$FRESH")"
check_run "rollback: fresh install after the rollback" "$FRESH" "$W2" "$(differing /dev/null "$W2")"

# ---------------------------------------------------------------- launcher release
# A new launcher rolled out to half: the installations drew 10 and 9000 (written
# before their first run), so one is in the share and one is not.
mkdir -p "$WORK/self"
printf 'launcher release 1' >"$WORK/self/launcher-1"
printf 'launcher release 2' >"$WORK/self/launcher-2"
# The rollback above was signed: this part goes on unsigned, on purpose.
pub "$W2" --self "$WORK/self/launcher-1" --unsigned
pub "$W2" --self "$WORK/self/launcher-2" --rollout 50
grep -q '<self path="launcher-2"' "$OUT/rollout.xml" 2>/dev/null ||
  fail "launcher release: rollout.xml names no new launcher"
for case in "10 launcher-2" "9000 launcher-1"; do
  read -r n self <<<"$case"
  dir=$WORK/self/draw$n
  mkdir -p "$dir"
  echo "$n" >"$dir/rollout.dat"
  run "$dir" || fail "launcher release: installation with number $n: exit $? $(last_out "$dir")"
  check_run "launcher release: installation with number $n" "$dir" "$W2" "$(differing /dev/null "$W2")"
  grep -q "own entry \"$self\"" "$dir.out" ||
    fail "launcher release: the installation with number $n was not offered $self: $(last_out "$dir")"
done

if [ "$failures" -eq 0 ]; then
  echo "release test passed"
  exit 0
fi
echo "$failures failure(s)" >&2
exit 1
