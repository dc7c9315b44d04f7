#!/usr/bin/env bash
# Cross-builds the Windows executables into build-win/bin with mingw-w64: their
# libraries first, built once from Debian's sources and cached outside the tree
# (scripts/win-deps.sh), and a Wine prefix under build-win/ to run them in. The
# Windows build takes the resource tools and the launcher's skin from the Linux
# build in build/, so build that first.
# No debug information unless LAUNCHER_WIN_FLAGS asks for it ("-O2 -g -DNDEBUG"):
# nothing under Wine reads it, and the static executables link far faster without.
# Usage: scripts/build-win.sh [TARGET...]   (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

echo "== Windows libraries (scripts/win-deps.sh)"
win_deps=$(bash scripts/win-deps.sh)
echo "== Windows build (build-win/)"
source scripts/wine-env.sh
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p build-win
  wineboot -i >/dev/null 2>&1 && wineserver -w
fi
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DLAUNCHER_WIN_DEPS=$win_deps" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=${LAUNCHER_WIN_FLAGS:--O2 -DNDEBUG}" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=${LAUNCHER_WIN_FLAGS:--O2 -DNDEBUG}" \
  "-DLAUNCHER_HOST_TOOLS=$root/build/bin" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build-win -j"$(nproc)" "${targets[@]}"
# Test discovery may leave a wine server running without a display; whatever
# runs next starts its own.
wineserver -k 2>/dev/null || true
