# Windows link settings: CryptoAPI's advapi32, and with GCC the GCC, C++ and winpthread
# runtimes linked statically, so that Pellix.dll and the programs built here depend on system
# DLLs only.
function(pellix_platform_link target)
  get_target_property(type ${target} TYPE)
  # CryptoAPI.
  if(type STREQUAL "STATIC_LIBRARY")
    target_link_libraries(${target} INTERFACE advapi32)
  else()
    target_link_libraries(${target} PRIVATE advapi32)
  endif()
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
