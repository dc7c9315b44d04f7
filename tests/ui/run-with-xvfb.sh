#!/bin/sh
# Runs a command on a private X server (xvfb-run picks a free display number);
# without xvfb-run the command runs on Qt's offscreen platform instead. Under
# LeakSanitizer, leaks inside the system libraries Qt loads are suppressed.
here=$(cd "$(dirname "$0")" && pwd)
LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
QT_QPA_PLATFORM=offscreen exec "$@"
