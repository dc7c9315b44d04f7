# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the libraries
# scripts/win-deps.sh builds from Debian's sources, and one static executable per
# program that imports only the DLLs every Windows has.

# -static takes libstdc++, libgcc and winpthread into each executable; only static
# archives are looked for, so zlib comes in as libz.a rather than zlib1.dll.
add_link_options(-static)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

find_package(CURL CONFIG REQUIRED)        # static, Schannel; carries CURL_STATICLIB
find_package(BZip2 REQUIRED)
find_package(ZLIB REQUIRED)               # libz-mingw-w64-dev: the resource table's CRC-32
find_package(pugixml CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY NAMES libsodium.a REQUIRED)
# Named as the Linux build's pkg-config target, so the folders' list files read the same.
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES IMPORTED_LOCATION ${SODIUM_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_INCLUDE_DIR}
  # Without it sodium.h declares every function as imported from a DLL.
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
find_library(ZSTD_LIBRARY NAMES libzstd.a REQUIRED)
add_library(PkgConfig::ZSTD STATIC IMPORTED)
set_target_properties(PkgConfig::ZSTD PROPERTIES IMPORTED_LOCATION ${ZSTD_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ZSTD_INCLUDE_DIR})
find_path(DIVSUFSORT_INCLUDE_DIR divsufsort.h REQUIRED)
find_library(DIVSUFSORT_LIBRARY NAMES libdivsufsort.a REQUIRED)
add_library(PkgConfig::DIVSUFSORT STATIC IMPORTED)
set_target_properties(PkgConfig::DIVSUFSORT PROPERTIES IMPORTED_LOCATION ${DIVSUFSORT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${DIVSUFSORT_INCLUDE_DIR})

# nlohmann-json is header-only and the same for every target: the host's copy
# (nlohmann-json3-dev) serves, seen through a folder of this build that holds
# nothing else, so that the rest of the host's /usr/include stays out of the
# cross compiler's way. Named as the Linux build's package target.
find_path(NLOHMANN_JSON_HOST_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(nlohmann_headers ${CMAKE_BINARY_DIR}/host-headers/nlohmann-json)
file(MAKE_DIRECTORY ${nlohmann_headers})
file(CREATE_LINK ${NLOHMANN_JSON_HOST_INCLUDE_DIR}/nlohmann ${nlohmann_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_headers})

# The window of the Windows launcher comes with its own build; launcher-cli.exe
# and the operator tools are built here.
set(LAUNCHER_BUILD_UI OFF)
