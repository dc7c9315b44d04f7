# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the libraries
# scripts/win-deps.sh builds from Debian's sources, and one static executable per
# program that imports only the DLLs every Windows has.

# -static takes libstdc++, libgcc and winpthread into each executable; only static
# archives are looked for, so zlib comes in as libz.a rather than zlib1.dll.
add_link_options(-static)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

find_package(CURL CONFIG REQUIRED)        # static, Schannel; carries CURL_STATICLIB
find_package(BZip2 REQUIRED)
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

if(LAUNCHER_BUILD_TESTS)
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
  enable_testing()
  add_executable(win_smoke ${CMAKE_SOURCE_DIR}/tests/windows/WinSmoke.cpp)
  target_link_libraries(win_smoke PRIVATE CURL::libcurl BZip2::BZip2 pugixml::pugixml PkgConfig::SODIUM)
  add_test(NAME win_smoke_versions COMMAND win_smoke --version)
  set_tests_properties(win_smoke_versions PROPERTIES PASS_REGULAR_EXPRESSION "Schannel")
  # Helpers of the Linux tests that drive the Windows executables (tests/wine).
  add_executable(win_trust_ca ${CMAKE_SOURCE_DIR}/tests/windows/TrustCa.cpp)
  target_link_libraries(win_trust_ca PRIVATE crypt32)
  add_executable(win_hold_file ${CMAKE_SOURCE_DIR}/tests/windows/HoldFile.cpp)
  target_link_options(win_hold_file PRIVATE -municode)
  # The window's Win32 face draws the core's pictures: a bar and button frames
  # through GDI compared with the core's pixels, MulDiv beside the core's
  # rounding, regions beside masks, PNG through WIC.
  add_executable(win32_paint_test ${CMAKE_SOURCE_DIR}/tests/win32/PaintTest.cpp
    ${CMAKE_SOURCE_DIR}/ui/win32/Gdi.cpp ${CMAKE_SOURCE_DIR}/ui/win32/WicPng.cpp
    ${CMAKE_SOURCE_DIR}/ui/core/RgbaImage.cpp ${CMAKE_SOURCE_DIR}/ui/core/ProgressBarModel.cpp
    ${CMAKE_SOURCE_DIR}/ui/core/ImgBtnModel.cpp ${CMAKE_SOURCE_DIR}/ui/core/PixelMask.cpp
    ${CMAKE_SOURCE_DIR}/platform/MessageBox.cpp ${CMAKE_SOURCE_DIR}/platform/Text.cpp)
  target_include_directories(win32_paint_test PRIVATE ${CMAKE_SOURCE_DIR}/ui/core ${CMAKE_SOURCE_DIR}/ui/win32
    ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/engine)
  target_compile_definitions(win32_paint_test PRIVATE UNICODE _UNICODE)
  target_link_libraries(win32_paint_test PRIVATE gdi32 msimg32 ole32 windowscodecs uuid)
  add_test(NAME win32_face_paint COMMAND win32_paint_test)
endif()
