# Warning and sanitizer settings, applied per target.

function(pellix_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(PELLIX_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # The locks' annotations (src/platform/ThreadAnnotations.h).
      target_compile_options(${target} PRIVATE -Wthread-safety)
    endif()
    if(PELLIX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

if(PELLIX_SANITIZE)
  add_compile_options(-fsanitize=${PELLIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PELLIX_SANITIZE})
endif()
