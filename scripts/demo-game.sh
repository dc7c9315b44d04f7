#!/usr/bin/env bash
# Writes a small demo game into a folder: a few hundred files in nested folders,
# a name with non-ASCII letters, a settings file the player may change, and one
# incompressible file large enough (over 9,437,184 bytes compressed) that the
# launcher fetches it on its own rather than in a batch.
# Usage: scripts/demo-game.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
DIR=$1
mkdir -p "$DIR"/{bin,config,data/levels,data/textures,sounds/music,sounds/effects,docs,media}

cat >"$DIR/bin/demo-game" <<'GAME'
#!/bin/sh
echo "The demo game is running. Nothing to play here: the launcher did its job."
GAME
chmod +x "$DIR/bin/demo-game"
printf '[audio]\nvolume=7\n[video]\nfullscreen=0\n' >"$DIR/config/settings.ini"
printf 'Demo game\n\nInstalled and kept up to date by the launcher.\n' >"$DIR/docs/README.txt"
printf 'Grüße aus dem Demo-Spiel – ünïcödé names travel too.\n' >"$DIR/docs/Ünïcödé – lies mich.txt"

for i in $(seq -w 1 150); do
  # Text that compresses well, different in every file.
  {
    echo "level $i"
    seq "$((10#$i))" 7 $((10#$i * 300))
  } >"$DIR/data/levels/level$i.map"
done
for i in $(seq -w 1 100); do
  head -c $((2000 + 10#$i * 97)) /dev/urandom | base64 >"$DIR/data/textures/texture$i.tex"
done
for i in $(seq -w 1 30); do
  head -c $((5000 + 10#$i * 311)) /dev/urandom >"$DIR/sounds/effects/effect$i.wav"
done
for i in 1 2 3; do
  head -c 300000 /dev/urandom >"$DIR/sounds/music/track$i.ogg"
done
# Random bytes do not compress: the object stays over 9 MiB.
head -c 10000000 /dev/urandom >"$DIR/media/intro.video"
echo "demo game: $(find "$DIR" -type f | wc -l) files, $(du -sh "$DIR" | cut -f1) in $DIR"
