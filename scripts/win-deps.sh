#!/usr/bin/env bash
# Builds the Windows libraries Debian does not package for Windows (nghttp2, libcurl
# with Schannel and HTTP/2, bzip2, pugixml, libsodium, zstd, libdivsufsort, googletest) from Debian's own source
# packages with the mingw-w64 cross compiler, as static libraries. Each lands in
# its own prefix in a cache outside the source tree, named after the package and
# its version, so a second build finds it there and builds nothing. libcurl's
# prefix also names the nghttp2 it was built with.
# Prints the prefixes as one CMake list (separated by ";") on standard output;
# progress goes to standard error. zlib comes from libz-mingw-w64-dev.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${LAUNCHER_WIN_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/launcher-win-deps}
triple=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$cache"

# Helpers sharing a machine may run this at the same time: one builds, the others wait.
exec 9>"$cache/.lock"
flock 9

log() { echo "win-deps: $*" >&2; }

# The versions of a source package worth trying, best first: the one `apt-get
# source` would fetch, then every version the deb-src entries list, newest first.
# A mirror may list a version (a security update, say) whose files it does not
# serve; the next one that downloads is taken instead.
source_versions() {
  {
    apt-get source --print-uris -qq "$1" 2>/dev/null |
      awk '$2 ~ /\.dsc$/ { v = $2; sub(/\.dsc$/, "", v); sub(/^[^_]*_/, "", v); print v; exit }'
    apt-cache showsrc "$1" 2>/dev/null | awk '$1 == "Version:" { print $2 }' | sort -r -V
  } | awk 'NF && !seen[$0]++'
}

# Unpacks one version of Debian's source package (its patches applied) into a
# fresh work folder and prints the unpacked source folder; fails when that
# version does not download.
fetch_source() {
  local pkg=$1 version=$2 work=$3
  (cd "$work" && apt-get source -qq "$pkg=$version" >&2 2>/dev/null) || return 1
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n1
}

cmake_cross() {
  local src=$1 build=$2 prefix=$3
  shift 3
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLAUNCHER_WIN_NO_EMULATOR=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >&2
  cmake --build "$build" -j"$jobs" >&2
  cmake --install "$build" >&2
}

build_nghttp2() {
  # The library alone, static: HTTP/2 for libcurl. Its clock is GetTickCount64:
  # mingw-w64 also has clock_gettime, and with both found nghttp2_time.c calls a
  # fallback that it then leaves out.
  cmake_cross "$1" "$2" "$3" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF -DHAVE_CLOCK_GETTIME=0
}

build_curl() {
  local src=$1 build=$2 prefix=$3
  # Schannel is Windows' own TLS; zlib is linked statically from libz-mingw-w64-dev;
  # nghttp2 comes from its prefix above, static (its header wants NGHTTP2_STATICLIB).
  # HTTP/2 over TLS needs ALPN, which this libcurl compiles into Schannel only for
  # MSVC; mingw-w64 has had its declarations since version 9. (libcurl still turns
  # ALPN off at run time under Wine and before Windows 8.1: there it speaks HTTP/1.1.)
  # Only what the launcher speaks: HTTP and HTTPS (HTTP_ONLY leaves out every
  # other protocol, a third of the library's sources).
  cmake_cross "$src" "$build" "$prefix" -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DENABLE_UNICODE=ON \
    -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include \
    -DUSE_NGHTTP2=ON -DNGHTTP2_LIBRARY="$nghttp2_prefix/lib/libnghttp2.a" \
    -DNGHTTP2_INCLUDE_DIR="$nghttp2_prefix/include" "-DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB -DHAS_ALPN"
}

build_bzip2() {
  # Debian's bzip2 builds with a Makefile for the host; the library is seven files.
  local src=$1 build=$2 prefix=$3
  mkdir -p "$build" "$prefix/lib" "$prefix/include"
  local objs=()
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $triple-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$src/$f.c" -o "$build/$f.o"
    objs+=("$build/$f.o")
  done
  $triple-ar rcs "$prefix/lib/libbz2.a" "${objs[@]}"
  cp "$src/bzlib.h" "$prefix/include/"
}

build_pugixml() {
  cmake_cross "$1" "$2" "$3" -DPUGIXML_BUILD_TESTS=OFF
}

build_libzstd() {
  # The library alone, single-threaded (the engine only patches with it).
  cmake_cross "$1/build/cmake" "$2" "$3" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
}

build_libdivsufsort() {
  # The 32-bit library alone (publish's suffix-diff patches, and the tests that make them).
  cmake_cross "$1" "$2" "$3" -DBUILD_EXAMPLES=OFF -DBUILD_DIVSUFSORT64=OFF -DUSE_OPENMP=OFF
}

build_googletest() {
  cmake_cross "$1" "$2" "$3" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

build_libsodium() {
  local src=$1 build=$2 prefix=$3
  mkdir -p "$build"
  # Debian's libsodium source is the upstream tree without a generated configure.
  [ -x "$src/configure" ] || (cd "$src" && autoreconf -fi >&2)
  (cd "$build" && "$src/configure" --host=$triple --prefix="$prefix" --disable-shared --enable-static \
     --disable-dependency-tracking CC=$triple-gcc-posix >&2 && make -j"$jobs" >&2 && make install >&2)
}

# Builds one version of a package into its prefix; fails when its source does not download.
build_version() {
  local pkg=$1 version=$2 prefix=$3 work src
  work=$(mktemp -d "$cache/.work-$pkg-XXXXXX")
  if [ "$pkg" = googletest ] && [ -f /usr/src/googletest/CMakeLists.txt ]; then
    src=/usr/src/googletest
  elif ! src=$(fetch_source "$pkg" "$version" "$work") || [ -z "$src" ]; then
    log "$pkg $version does not download from this mirror"
    rm -rf "$work"
    return 1
  fi
  log "building $pkg $version for Windows into $prefix"
  rm -rf "$prefix"
  "build_$pkg" "$src" "$work/build" "$prefix"
  touch "$prefix/.complete"
  rm -rf "$work"
}

# Builds each package of a lane in turn, after the ones before it, and writes the
# prefix of each to LIST (one a line): lane_build LIST PACKAGE...
lane_build() {
  local list=$1 pkg versions found version prefix
  shift
  : >"$list"
  for pkg in "$@"; do
    if [ "$pkg" = googletest ] && [ -f /usr/src/googletest/CMakeLists.txt ]; then
      # The installed googletest package carries the sources already.
      versions=$(dpkg-query -W -f='${Version}' googletest)
    else
      versions=$(source_versions "$pkg")
    fi
    if [ -z "$versions" ]; then
      log "no source package for $pkg (is the deb-src entry there? run scripts/install-deps.sh)"
      return 1
    fi
    found=
    for version in $versions; do
      prefix=$cache/$pkg-$version
      # libcurl's prefix names the recipe too: a change of what it is built with builds it anew.
      if [ "$pkg" = curl ]; then prefix=$prefix+$(basename "$nghttp2_prefix")+http-only; fi
      if [ -f "$prefix/.complete" ] || build_version "$pkg" "$version" "$prefix"; then
        found=$prefix
        break
      fi
    done
    if [ -z "$found" ]; then
      log "no version of $pkg downloads: tried $(echo $versions)"
      return 1
    fi
    echo "$found" >>"$list"
    if [ "$pkg" = nghttp2 ]; then nghttp2_prefix=$found; fi
  done
}

# Two lanes side by side: libcurl after the nghttp2 it links, and the others. Much of
# each build is serial (configure scripts, CMake's checks, source downloads), so the
# lanes fill each other's idle core.
nghttp2_prefix=
lists=$(mktemp -d "$cache/.lists-XXXXXX")
lane_build "$lists/curl" nghttp2 curl &
curl_lane=$!
status=0
lane_build "$lists/rest" bzip2 pugixml libsodium libzstd libdivsufsort googletest || status=1
wait "$curl_lane" || status=1
if [ $status -ne 0 ]; then
  rm -rf "$lists"
  exit 1
fi
# The order CMake is given: nghttp2, curl, then the rest.
prefixes=()
while IFS= read -r prefix; do prefixes+=("$prefix"); done < <(cat "$lists/curl" "$lists/rest")
rm -rf "$lists"
(IFS=';'; echo "${prefixes[*]}")
