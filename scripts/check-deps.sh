#!/usr/bin/env bash
# Checks that what scripts/install-deps.sh installs is all the builds and the
# tests call: every command, the compilers' sanitizer and fuzzer runtimes, the
# libraries as the build's CMake and pkg-config find them, the files the build
# reads, and Debian's source packages as scripts/win-deps.sh fetches them (one
# small package is fetched and unpacked). Builds nothing. Prints what is
# missing, with the package that should bring it, and exits 1 when anything is.
# scripts/fresh-machine.sh runs it on a fresh system (FRESH_STEPS=install).
set -uo pipefail
cd "$(dirname "$0")/.."

missing=()
miss() {
  echo "missing: $*"
  missing+=("$*")
}

# COMMAND PACKAGE, one a line: looked up in PATH as the scripts and tests call them.
commands="
cmake cmake
ninja ninja-build
make build-essential
gcc build-essential
g++ build-essential
pkg-config pkg-config
git git
ld.lld lld
clang clang
clang++ clang
x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64-posix
x86_64-w64-mingw32-gcc-posix g++-mingw-w64-x86-64-posix
x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
x86_64-w64-mingw32-windres g++-mingw-w64-x86-64-posix
x86_64-w64-mingw32-ar g++-mingw-w64-x86-64-posix
x86_64-w64-mingw32-objdump g++-mingw-w64-x86-64-posix
wine wine
wineboot wine
wineserver wine
osslsigncode osslsigncode
openssl openssl
apt-get apt
dpkg-source dpkg-dev
autoreconf autoconf
automake automake
libtoolize libtool
flock util-linux
xvfb-run xvfb
Xvfb xvfb
xauth xauth
dbus-daemon dbus
xdotool xdotool
import imagemagick
makensis nsis
php php-cli
curl curl
bzip2 bzip2
python3 python3
"

echo "== Commands"
while read -r cmd pkg; do
  [ -n "$cmd" ] || continue
  command -v "$cmd" >/dev/null 2>&1 || miss "$cmd (command; $pkg)"
done <<<"$commands"

# The servers as the operator tests look for them (php-fpm has a versioned name).
# shellcheck source=../tests/operator/lib.sh
source tests/operator/lib.sh
fpm=$(php_fpm_binary) || miss "php-fpm (command; php-fpm)"
nginx_binary >/dev/null || miss "nginx (command; nginx-light)"
# download.php reads bzip2-compressed name lists, under the built-in server and php-fpm alike.
# (Each list is read whole first: grep -q stopping early would fail the pipe.)
if command -v php >/dev/null 2>&1; then
  grep -qx bz2 <<<"$(php -m 2>/dev/null)" || miss "PHP's bz2 module for php (php-bz2)"
fi
if [ -n "${fpm:-}" ]; then
  grep -qx bz2 <<<"$("$fpm" -m 2>/dev/null)" || miss "PHP's bz2 module for $fpm (php-bz2)"
fi

echo "== Files the builds and tests name"
# The whole-screen tests start the compositing manager by its full path.
files="
/usr/bin/xcompmgr xcompmgr
/usr/lib/python3/dist-packages/pyatspi/__init__.py python3-pyatspi
/usr/libexec/at-spi-bus-launcher at-spi2-core
/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf fonts-crosextra-caladea
/usr/share/fonts/truetype/crosextra/Caladea-Bold.ttf fonts-crosextra-caladea
/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core
/usr/x86_64-w64-mingw32/lib/libz.a libz-mingw-w64-dev
/usr/src/googletest/CMakeLists.txt googletest
/etc/ssl/certs/ca-certificates.crt ca-certificates
/usr/sbin/squid squid
/usr/lib/squid/basic_ncsa_auth squid
/usr/bin/openssl openssl
/usr/bin/gnome-keyring-daemon gnome-keyring
/usr/bin/dbus-daemon dbus
/usr/bin/dbus-send dbus
"
while read -r file pkg; do
  [ -n "$file" ] || continue
  [ -e "$file" ] || miss "$file ($pkg)"
done <<<"$files"

echo "== Sanitizer and fuzzer runtimes"
if command -v g++ >/dev/null 2>&1; then
  for lib in libasan.so libubsan.so libtsan.so; do
    # A bare name back means g++ did not find it.
    case $(g++ -print-file-name="$lib") in
      /*) ;;
      *) miss "$lib for g++ (build-essential)" ;;
    esac
  done
fi
if command -v clang >/dev/null 2>&1; then
  rt=$(clang -print-resource-dir)/lib/linux
  for lib in fuzzer asan ubsan_standalone; do
    [ -e "$rt/libclang_rt.$lib-$(uname -m).a" ] || miss "libclang_rt.$lib for clang (libclang-rt-14-dev)"
  done
fi

echo "== Libraries (pkg-config, and CMake as the build finds them)"
if command -v pkg-config >/dev/null 2>&1; then
  for mod in libcurl openssl libsodium libzstd libdivsufsort libsecret-1 pugixml Qt6Widgets Qt6DBus; do
    pkg-config --exists "$mod" || miss "$mod (pkg-config module)"
  done
fi
if command -v cmake >/dev/null 2>&1; then
  probe=$(mktemp -d "${TMPDIR:-/tmp}/check-deps.XXXXXX")
  trap 'rm -rf "$probe"' EXIT
  # The packages the project's CMake files look for, each reported on its own
  # instead of stopping at the first.
  cat >"$probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(check_deps LANGUAGES C CXX)
set(missing "")
foreach(pkg PkgConfig CURL OpenSSL BZip2 ZLIB pugixml Threads GTest benchmark)
  find_package(${pkg})
  if(NOT ${pkg}_FOUND)
    list(APPEND missing ${pkg})
  endif()
endforeach()
find_package(nlohmann_json 3)
if(NOT nlohmann_json_FOUND)
  list(APPEND missing nlohmann_json)
endif()
foreach(component Core Gui Widgets DBus Test)
  find_package(Qt6 COMPONENTS ${component})
  if(NOT Qt6${component}_FOUND)
    list(APPEND missing Qt6${component})
  endif()
endforeach()
if(PkgConfig_FOUND)
  foreach(module libsodium libzstd libdivsufsort libsecret-1)
    pkg_check_modules(${module} ${module})
    if(NOT ${module}_FOUND)
      list(APPEND missing ${module})
    endif()
  endforeach()
endif()
foreach(m ${missing})
  message("missing: ${m} (CMake package)")
endforeach()
if(missing)
  message(FATAL_ERROR "CMake did not find: ${missing}")
endif()
EOF
  if ! out=$(cmake -S "$probe" -B "$probe/build" 2>&1); then
    if grep -q '^missing: ' <<<"$out"; then
      while read -r line; do miss "${line#missing: }"; done < <(grep '^missing: ' <<<"$out")
    else
      tail -n 20 <<<"$out"
      miss "the CMake probe failed (above)"
    fi
  fi
fi

echo "== Debian's source packages (scripts/win-deps.sh)"
if ! grep -q '^Version:' <<<"$(apt-cache showsrc bzip2 2>/dev/null)"; then
  miss "a deb-src entry for apt-get source (scripts/install-deps.sh adds it)"
else
  src=$(mktemp -d "${TMPDIR:-/tmp}/check-deps-src.XXXXXX")
  if (cd "$src" && apt-get source -qq bzip2 >/dev/null 2>&1) &&
    [ -n "$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'bzip2-*')" ]; then
    :
  else
    miss "apt-get source bzip2 does not download and unpack (dpkg-dev; the mirror)"
  fi
  rm -rf "$src"
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing ${#missing[@]}:"
  printf '  %s\n' "${missing[@]}"
  exit 1
fi
echo "Everything the builds and tests call is installed."
