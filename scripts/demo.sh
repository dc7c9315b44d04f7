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
# It ends with its verdict: whether the player's folder holds exactly the
# published game, besides the launcher's own files; the exit code is the
# launcher's when it failed, 1 when it succeeded but the folders differ.
# Usage: scripts/demo.sh [--cli] [--windows] [--no-build]
#   --no-build  takes the binaries as they are (the tests run the demo this way):
#               build/ (or $LAUNCHER_BUILD_DIR) and build-win/bin/ (or $LAUNCHER_WIN_BIN);
#               the demo's folders go to build/demo/ (or $LAUNCHER_DEMO_DIR)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
FORCE_CLI=0
WINDOWS=0
BUILD=1
for arg in "$@"; do
  case $arg in
    --cli) FORCE_CLI=1 ;;
    --windows) WINDOWS=1 ;;
    --no-build) BUILD=0 ;;
    *) echo "usage: $0 [--cli] [--windows] [--no-build]" >&2; exit 2 ;;
  esac
done
BUILD_DIR=${LAUNCHER_BUILD_DIR:-$ROOT/build}
WIN_BIN=${LAUNCHER_WIN_BIN:-$ROOT/build-win/bin}

step() { printf '\n== %s\n' "$*"; }

if [ $BUILD -eq 1 ]; then
  step "Packages"
  scripts/install-deps.sh
fi

step "Build ($BUILD_DIR/, binaries in $BUILD_DIR/bin/)"
[ $BUILD -eq 0 ] || cmake -S . -B "$BUILD_DIR" >/dev/null
targets=(launcher-cli publish brandsmith)
WINDOW=0
if [ $FORCE_CLI -eq 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] &&
  grep -q '^\.\.\. launcher$' <<<"$(cmake --build "$BUILD_DIR" --target help)"; then
  WINDOW=1
  [ $WINDOWS -eq 1 ] || targets+=(launcher)
fi
# The Windows launcher embeds the skin the Linux build draws, with its tools.
[ $WINDOWS -eq 1 ] && targets+=(rcappend skin setupsmith)
[ $BUILD -eq 0 ] || cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}"
if [ $WINDOWS -eq 1 ]; then
  step "Windows build ($WIN_BIN/)"
  [ $BUILD -eq 0 ] || scripts/build-win.sh launcher launcher-cli demo-game
  source scripts/wine-env.sh
fi
BIN=$BUILD_DIR/bin

DEMO=${LAUNCHER_DEMO_DIR:-$BUILD_DIR/demo}
GAME=$DEMO/game
SERVER_DIR=$DEMO/server
if [ ! -d "$GAME" ]; then
  step "Demo game"
  scripts/demo-game.sh "$GAME"
fi

GAME_PATH=bin/demo-game
if [ $WINDOWS -eq 1 ]; then
  cp "$WIN_BIN/demo-game.exe" "$GAME/bin/demo-game.exe"
  GAME_PATH='bin\demo-game.exe'
fi

step "Publish"
"$BIN/publish" "$GAME" "$SERVER_DIR" --once 'config/*.ini' --critical 'bin/*'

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
  cp "$WIN_BIN/$EXE" "$PLAYER/$EXE"
else
  EXE=launcher-cli
  [ $WINDOW -eq 1 ] && [ -x "$BIN/launcher" ] && EXE=launcher
  cp "$BIN/$EXE" "$PLAYER/$EXE"
fi
"$BIN/brandsmith" "$PLAYER/$EXE" --base-address "$SERVER_URL" --game-path "$GAME_PATH" --no-shortcut
"$BIN/brandsmith" "$PLAYER/$EXE" --show

if [ $WINDOWS -eq 1 ]; then
  step "Installer (setupsmith), installed silently into $PLAYER/Demo Game"
  mkdir -p "$DEMO/dist"
  mv "$PLAYER/$EXE" "$DEMO/dist/$EXE"
  "$BIN/setupsmith" "$DEMO/dist/$EXE" "$DEMO/dist/DemoGameSetup.exe" --name "Demo Game" --publisher "Demo Studio"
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
  # The window's Start leaves the game running: the verdict waits for it. (Not for
  # the terminal's run, which has ended; other programs may share the Wine server.)
  [ $WINDOW -eq 0 ] || wineserver -w
else
  (cd "$PLAYER" && "./$EXE")
  rc=$?
fi
set -e

step "Result"
# What the player's folder may hold besides the published game: the launcher and
# the files it keeps of its own, as the launcher's code lists them.
own=(--exclude="$EXE")
while IFS= read -r pattern; do own+=(--exclude="$pattern"); done < <("$BIN/launcher-cli" --own-files)
verdict=0
if diff -r "${own[@]}" "$GAME" "$PLAYER" >"$DEMO/result.diff" 2>&1; then
  echo "The player's folder holds the published game: $(find "$GAME" -type f | wc -l) files (launcher exit code $rc)."
else
  echo "The player's folder differs from the published game (launcher exit code $rc):"
  head -n 20 "$DEMO/result.diff"
  verdict=1
fi
echo "Game: $GAME  Published: $SERVER_DIR  Player: $PLAYER"
[ $rc -ne 0 ] && exit $rc
exit $verdict
