#!/usr/bin/env bash
# The whole system on one machine: installs what is missing, builds, makes a demo
# game, publishes it, serves it on loopback with PHP's built-in server and
# download.php, brands a launcher for that server and runs it in a new folder.
# The window when a display is available, launcher-cli otherwise (or with --cli).
# With --windows the Windows launcher (build-win/) runs under Wine instead, and
# the game it starts is a small Windows program: setupsmith wraps the branded
# launcher in the players' installer, which installs it silently into the new
# folder, and the installed launcher runs there.
# The server stops when the demo ends; nothing is left running.
# Usage: scripts/demo.sh [--cli] [--windows]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
FORCE_CLI=0
WINDOWS=0
for arg in "$@"; do
  case $arg in
    --cli) FORCE_CLI=1 ;;
    --windows) WINDOWS=1 ;;
    *) echo "usage: $0 [--cli] [--windows]" >&2; exit 2 ;;
  esac
done

step() { printf '\n== %s\n' "$*"; }

step "Packages"
scripts/install-deps.sh

step "Build (build/, binaries in build/bin/)"
cmake -S . -B build >/dev/null
targets=(launcher-cli publish brandsmith)
WINDOW=0
if [ $FORCE_CLI -eq 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] &&
  grep -q '^\.\.\. launcher$' <<<"$(cmake --build build --target help)"; then
  WINDOW=1
  [ $WINDOWS -eq 1 ] || targets+=(launcher)
fi
# The Windows launcher embeds the skin the Linux build draws, with its tools.
[ $WINDOWS -eq 1 ] && targets+=(rcappend skin setupsmith)
cmake --build build -j"$(nproc)" --target "${targets[@]}"
if [ $WINDOWS -eq 1 ]; then
  step "Windows build (build-win/, binaries in build-win/bin/)"
  scripts/build-win.sh launcher launcher-cli demo-game
  source scripts/wine-env.sh
fi

DEMO=$ROOT/build/demo
GAME=$DEMO/game
SERVER_DIR=$DEMO/server
if [ ! -d "$GAME" ]; then
  step "Demo game"
  scripts/demo-game.sh "$GAME"
fi

GAME_PATH=bin/demo-game
if [ $WINDOWS -eq 1 ]; then
  cp build-win/bin/demo-game.exe "$GAME/bin/demo-game.exe"
  GAME_PATH='bin\demo-game.exe'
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
if [ $WINDOWS -eq 1 ]; then
  EXE=launcher-cli.exe
  [ $WINDOW -eq 1 ] && EXE=launcher.exe
  cp "build-win/bin/$EXE" "$PLAYER/$EXE"
else
  EXE=launcher-cli
  [ $WINDOW -eq 1 ] && [ -x build/bin/launcher ] && EXE=launcher
  cp "build/bin/$EXE" "$PLAYER/$EXE"
fi
build/bin/brandsmith "$PLAYER/$EXE" --base-address "$SERVER_URL" --game-path "$GAME_PATH" --no-shortcut
build/bin/brandsmith "$PLAYER/$EXE" --show

if [ $WINDOWS -eq 1 ]; then
  step "Installer (setupsmith), installed silently into $PLAYER/Demo Game"
  mkdir -p "$DEMO/dist"
  mv "$PLAYER/$EXE" "$DEMO/dist/$EXE"
  build/bin/setupsmith "$DEMO/dist/$EXE" "$DEMO/dist/DemoGameSetup.exe" --name "Demo Game" --publisher "Demo Studio"
  # "/D=" takes the rest of the command line; the path Wine gives PLAYER has no blank.
  wine "$DEMO/dist/DemoGameSetup.exe" /S "/D=Z:${PLAYER//\//\\}"
  PLAYER="$PLAYER/Demo Game"
  ls "$PLAYER"
fi

step "Run $EXE in $PLAYER"
set +e
if [ $WINDOWS -eq 1 ]; then
  (cd "$PLAYER" && wine "./$EXE")
  rc=$?
  wineserver -w
else
  (cd "$PLAYER" && "./$EXE")
  rc=$?
fi
set -e

step "Result"
# Beside the game: the launcher, its record of the installed files and, on
# Windows, the hidden file it locks the folder with.
own=(--exclude=data.dat --exclude="$EXE" --exclude=launcher.lock --exclude=uninstall.exe)
if diff -r "${own[@]}" "$GAME" "$PLAYER" >/dev/null 2>&1; then
  echo "The player's folder holds the published game: $(find "$PLAYER" -type f ! -name "$EXE" ! -name data.dat ! -name launcher.lock ! -name uninstall.exe | wc -l) files."
else
  echo "The player's folder differs from the published game (exit code $rc)."
fi
echo "Game: $GAME  Published: $SERVER_DIR  Player: $PLAYER"
exit $rc
