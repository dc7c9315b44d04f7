# Sourced by the scripts that run the Windows build under Wine: its prefix lives
# in build-win/, quiet.
export WINEPREFIX=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-win/wineprefix WINEDEBUG=-all
# Wine names files on Linux in the locale's character set, and a minimal system
# sets no locale: without UTF-8 no name beyond ASCII could be made.
export LC_ALL=C.UTF-8
