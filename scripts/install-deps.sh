#!/usr/bin/env bash
# Installs the Debian packages the builds, the tests, the fuzzers, the demo and the benchmarks need;
# does nothing when all are present. scripts/fresh-machine.sh shows that a minimal Debian needs no more
# (scripts/check-deps.sh lists what is still missing).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git lld ninja-build  # lld: the faster linker (CMakeLists.txt); ninja: scripts/test.sh
  libcurl4-openssl-dev libssl-dev libbz2-dev zlib1g-dev libpugixml-dev libsodium-dev libzstd-dev
  libdivsufsort-dev  # the suffix array behind publish's suffix-diff patches
  nlohmann-json3-dev  # header-only; the Windows build reads the same headers (cmake/Windows.cmake)
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3  # python3: the figures of bench/transfer_bench.sh
  clang libclang-rt-14-dev  # clang only recommends its fuzzer and sanitizer runtimes
  php-cli php-bz2 php-fpm nginx-light curl bzip2 ca-certificates  # libcurl's default CA bundle
  xvfb xauth dbus
  xdotool python3-pyatspi at-spi2-core  # real key presses, and a screen reader's view of the window (AT-SPI)
  squid openssl  # the proxy of the proxy tests, and its password file's hash
  libsecret-1-dev gnome-keyring  # the Secret Service's headers (the library is opened at run time), and a keyring for its tests
  imagemagick xcompmgr  # the window tests' whole-screen shots (import), and a compositing manager on Xvfb
  nsis  # makensis for setupsmith, the Windows installer
  fonts-crosextra-caladea fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- Windows cross build (build-win/) -------------------------------------------
# The cross compiler, Wine to run the Windows tests, osslsigncode for Authenticode,
# and the source packages the Windows libraries are built from (scripts/win-deps.sh).
win_packages=(
  g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev osslsigncode dpkg-dev
  googletest autoconf automake libtool
)
win_missing=()
for p in "${win_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || win_missing+=("$p")
done

# apt-get source needs a deb-src entry: mirror the machine's own deb entries so the
# sources come from the same archive and suites (security fixes included).
src_list=/etc/apt/sources.list.d/debian-src.sources
need_src=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_src=1
fi

if [ ${#win_missing[@]} -gt 0 ] || [ "$need_src" = 1 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if [ "$need_src" = 1 ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      echo "Adding $src_list (deb-src for the Windows libraries)"
      sed -E 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
      echo "Adding /etc/apt/sources.list.d/debian-src.list (deb-src for the Windows libraries)"
      sed -nE 's/^deb (.*)$/deb-src \1/p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    else
      echo "No deb entry found to derive a deb-src entry from" >&2
      exit 1
    fi
  fi
  $SUDO apt-get update -qq
  if [ ${#win_missing[@]} -gt 0 ]; then
    echo "Installing: ${win_missing[*]}"
    $SUDO apt-get install -y -qq --no-install-recommends "${win_missing[@]}"
  fi
fi
