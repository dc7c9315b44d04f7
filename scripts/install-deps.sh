#!/usr/bin/env bash
# Installs the Debian packages the builds, the tests, the fuzzers, the demo and the benchmarks need;
# does nothing when all are present. scripts/fresh-machine.sh shows that a minimal Debian needs no more.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libssl-dev libbz2-dev libpugixml-dev libsodium-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3  # python3: the figures of bench/transfer_bench.sh
  clang libclang-rt-14-dev  # clang only recommends its fuzzer and sanitizer runtimes
  php-cli php-bz2 php-fpm nginx-light curl bzip2 ca-certificates  # libcurl's default CA bundle
  xvfb xauth dbus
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
