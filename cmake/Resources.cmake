# Appending resources to an executable after it is linked: the tool `rcappend`
# (built from resources/) writes entries into the executable's resource table.
# launcher_embed_resources(TARGET <target> [STRINGS] ENTRIES <type>:<id-or-name>:<file> ...)
# (the target may also be given first, without the TARGET keyword). STRINGS
# embeds the built-in string table. Each call adds one POST_BUILD step; the
# steps replace entries in place, so several calls on one target add up. Call it
# in the folder that defines the target (POST_BUILD steps must be added there).
function(launcher_embed_resources)
  cmake_parse_arguments(ARG "STRINGS" "TARGET" "ENTRIES" ${ARGN})
  set(target ${ARG_TARGET})
  if(NOT target)
    list(GET ARG_UNPARSED_ARGUMENTS 0 target)
  endif()
  if(NOT TARGET rcappend OR NOT TARGET ${target})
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
    COMMAND $<TARGET_FILE:rcappend> $<TARGET_FILE:${target}> ${args}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  add_dependencies(${target} rcappend)
endfunction()
