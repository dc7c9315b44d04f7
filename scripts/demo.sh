#!/usr/bin/env bash
# The whole system on one machine: installs what is missing, builds, makes a demo
# game, publishes it, serves it on loopback with PHP's built-in server and
# download.php, brands a launcher for that server and runs it in a new folder.
# The window when a display is available, launcher-cli otherwise (or with --cli).
# The server stops when the demo ends; nothing is left running.
# Usage: scripts/demo.sh [--cli]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
FORCE_CLI=0
[ "${1:-}" = "--cli" ] && FORCE_CLI=1

step() { printf '\n== %s\n' "$*"; }

step "Packages"
scripts/install-deps.sh

step "Build (build/, binaries in build/bin/)"
cmake -S . -B build >/dev/null
targets=(launcher-cli publish brandsmith)
WINDOW=0
if [ $FORCE_CLI -eq 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] &&
  grep -q '^\.\.\. launcher$' <<<"$(cmake --build build --target help)"; then
  targets+=(launcher)
  WINDOW=1
fi
cmake --build build -j"$(nproc)" --target "${targets[@]}"

DEMO=$ROOT/build/demo
GAME=$DEMO/game
SERVER_DIR=$DEMO/server
if [ ! -d "$GAME" ]; then
  step "Demo game"
  scripts/demo-game.sh "$GAME"
fi

step "Publish"
build/bin/publish "$GAME" "$SERVER_DIR" --once 'config/*.ini' --critical 'bin/*'

step "Server"
source tests/operator/lib.sh
trap stop_servers EXIT
trap 'exit 130' INT TERM
start_php_builtin "$SERVER_DIR" "$DEMO/server.log"
echo "PHP's built-in server at $SERVER_URL (log: $DEMO/server.log)"

step "Branded launcher"
PLAYER=$(mktemp -d "$DEMO/player.XXXXXX")
EXE=launcher-cli
[ $WINDOW -eq 1 ] && [ -x build/bin/launcher ] && EXE=launcher
cp "build/bin/$EXE" "$PLAYER/$EXE"
build/bin/brandsmith "$PLAYER/$EXE" --base-address "$SERVER_URL" --game-path bin/demo-game --no-shortcut
build/bin/brandsmith "$PLAYER/$EXE" --show

step "Run $EXE in $PLAYER"
set +e
(cd "$PLAYER" && "./$EXE")
rc=$?
set -e

step "Result"
if diff -r --exclude=data.dat --exclude="$EXE" "$GAME" "$PLAYER" >/dev/null 2>&1; then
  echo "The player's folder holds the published game: $(find "$PLAYER" -type f ! -name "$EXE" ! -name data.dat | wc -l) files."
else
  echo "The player's folder differs from the published game (exit code $rc)."
fi
echo "Game: $GAME  Published: $SERVER_DIR  Player: $PLAYER"
exit $rc
