# The fmt library behind <pellix/Format.h> where the standard library has no std::format.
# Natively it is Debian's fmt package (libfmt-dev). Debian ships fmt for the build machine
# only, so the cross build copies that package's headers into the build tree and uses them
# header-only; the headers hold nothing specific to a machine.
# Sets PELLIX_FMT_TARGET, the target a host of <pellix/Format.h> links, and what pellix.pc
# says of fmt.
if(CMAKE_CROSSCOMPILING)
  find_path(PELLIX_FMT_HEADERS fmt/format.h PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT PELLIX_FMT_HEADERS)
    message(FATAL_ERROR "fmt's headers not found (Debian: libfmt-dev); set PELLIX_FMT_HEADERS")
  endif()
  # Only fmt/ itself: the folder around it holds the build machine's C headers.
  file(COPY ${PELLIX_FMT_HEADERS}/fmt DESTINATION ${PROJECT_BINARY_DIR}/fmt-headers)
  add_library(pellix_fmt INTERFACE)
  target_include_directories(pellix_fmt SYSTEM INTERFACE
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/fmt-headers>
    $<INSTALL_INTERFACE:include/pellix/fmt-headers>)
  target_compile_definitions(pellix_fmt INTERFACE FMT_HEADER_ONLY)
  set(PELLIX_FMT_TARGET pellix_fmt)
  set(PELLIX_FMT_FROM_PACKAGE OFF)
  set(PELLIX_PC_REQUIRES "")
  set(PELLIX_PC_FMT_CFLAGS " -I\${includedir}/pellix/fmt-headers -DFMT_HEADER_ONLY")
else()
  find_package(fmt 8 CONFIG REQUIRED)
  set(PELLIX_FMT_TARGET fmt::fmt)
  set(PELLIX_FMT_FROM_PACKAGE ON)
  set(PELLIX_PC_REQUIRES "Requires: fmt")
  set(PELLIX_PC_FMT_CFLAGS "")
endif()
