# Appending resources to an executable after it is linked: the tool `rcappend`
# (built from resources/) writes entries into the executable's resource table.
# launcher_embed_resources(TARGET <target> ENTRIES <type>:<id-or-name>:<file> ...)
function(launcher_embed_resources target)
  cmake_parse_arguments(ARG "" "" "ENTRIES" ${ARGN})
  if(NOT TARGET rcappend)
    return()
  endif()
  set(args)
  foreach(e ${ARG_ENTRIES})
    list(APPEND args ${e})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:rcappend> $<TARGET_FILE:${target}> ${args}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  add_dependencies(${target} rcappend)
endfunction()
