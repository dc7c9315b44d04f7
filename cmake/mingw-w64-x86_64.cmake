# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# std::thread and std::mutex work). Libraries built by scripts/win-deps.sh are
# found through LAUNCHER_WIN_DEPS (a list of install prefixes).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LAUNCHER_WIN_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${LAUNCHER_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LAUNCHER_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LAUNCHER_WIN_TRIPLE}-windres)

# try_compile projects read this file again: hand them the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LAUNCHER_WIN_DEPS LAUNCHER_WIN_NO_EMULATOR)
set(CMAKE_FIND_ROOT_PATH /usr/${LAUNCHER_WIN_TRIPLE} ${LAUNCHER_WIN_DEPS})
set(CMAKE_PREFIX_PATH ${LAUNCHER_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run the .exe files under Wine, in a prefix of
# this build folder (made on first use). The libraries' own builds run nothing.
if(NOT LAUNCHER_WIN_NO_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
endif()
