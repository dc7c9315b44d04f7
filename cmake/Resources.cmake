# Appending resources to an executable after it is linked: the tool `rcappend`
# (built from resources/) writes entries into the executable's resource table.
# launcher_embed_resources(TARGET <target> [STRINGS] ENTRIES <type>:<id-or-name>:<file> ...)
# (the target may also be given first, without the TARGET keyword). STRINGS
# embeds the built-in string table. Each call adds one POST_BUILD step; the
# steps replace entries in place, so several calls on one target add up. Call it
# in the folder that defines the target (POST_BUILD steps must be added there).
#
# rcappend runs on the build machine. A cross build (Windows) takes it from the
# build machine's own build: LAUNCHER_HOST_TOOLS names the folder that holds it
# (scripts/test.sh passes build/bin); without it the tool is built natively here,
# under host-tools/, from the same sources. Running rcappend.exe under the emulator
# instead cannot work: Wine refuses to replace the executable it has just mapped.
if(CMAKE_CROSSCOMPILING)
  set(LAUNCHER_HOST_TOOLS "" CACHE PATH "Folder holding the build machine's rcappend (the Linux build's bin/)")
  if(LAUNCHER_HOST_TOOLS)
    if(NOT EXISTS ${LAUNCHER_HOST_TOOLS}/rcappend)
      message(FATAL_ERROR "LAUNCHER_HOST_TOOLS=${LAUNCHER_HOST_TOOLS} holds no rcappend: "
        "build it first (cmake --build build --target rcappend) or leave LAUNCHER_HOST_TOOLS empty")
    endif()
    set(LAUNCHER_RCAPPEND ${LAUNCHER_HOST_TOOLS}/rcappend)
  else()
    include(ExternalProject)
    set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
    ExternalProject_Add(host_rcappend
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${host_tools_dir}
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools_dir} --target rcappend
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${host_tools_dir}/bin/rcappend)
    set(LAUNCHER_RCAPPEND ${host_tools_dir}/bin/rcappend)
  endif()
endif()

function(launcher_embed_resources)
  cmake_parse_arguments(ARG "STRINGS" "TARGET" "ENTRIES" ${ARGN})
  set(target ${ARG_TARGET})
  if(NOT target)
    list(GET ARG_UNPARSED_ARGUMENTS 0 target)
  endif()
  if(NOT TARGET ${target})
    return()
  endif()
  if(LAUNCHER_RCAPPEND)
    set(tool ${LAUNCHER_RCAPPEND})
    if(TARGET host_rcappend)
      add_dependencies(${target} host_rcappend)
    endif()
  elseif(TARGET rcappend)
    set(tool $<TARGET_FILE:rcappend>)
    add_dependencies(${target} rcappend)
  else()
    return()
  endif()
  set(args)
  if(ARG_STRINGS)
    list(APPEND args --strings)
  endif()
  foreach(e ${ARG_ENTRIES})
    list(APPEND args ${e})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${tool} $<TARGET_FILE:${target}> ${args}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
endfunction()
