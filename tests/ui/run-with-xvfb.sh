#!/bin/sh
# Runs a command on a private X server (xvfb-run picks a free display number);
# without xvfb-run the command runs on Qt's offscreen platform instead.
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
QT_QPA_PLATFORM=offscreen exec "$@"
