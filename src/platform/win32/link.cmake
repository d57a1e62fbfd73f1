# Windows link settings: the GCC, C++ and winpthread runtimes are linked statically, so that
# Pellix.dll and the programs built here depend on system DLLs only.
function(pellix_platform_link target)
  get_target_property(type ${target} TYPE)
  if(MSVC)
    return()
  endif()
  if(type STREQUAL "STATIC_LIBRARY")
    # Whatever links the core (tests, tools) gets the same runtime settings.
    target_link_options(${target} INTERFACE -static-libgcc -static-libstdc++ -static)
  else()
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
  endif()
endfunction()
